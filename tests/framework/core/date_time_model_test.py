#!/usr/bin/python3
"""Calendar arithmetic checked against Python's datetime from 1900 to 2200,
and the local clock and its UTC offset under TZ settings (given to Wine in
the Windows flavour), half- and three-quarter-hour zones included."""
import datetime
import os
import random
import sys
import zoneinfo

sys.path.insert(0, os.path.join(os.environ["PW_SOURCE_DIR"], "tests", "tools"))
import pwtest

probe = sys.argv[1]
D0 = datetime.date(1900, 1, 1)
E1970 = datetime.datetime(1970, 1, 1)
MONTHS = "JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC".split()


def date_text(d, seconds, offset):
    hours = int(offset / 3600)  # truncated toward zero
    return (f"{d.day:02d}-{MONTHS[d.month - 1]}-{d.year}, {seconds // 3600:02d}:{seconds // 60 % 60:02d}:"
            f"{seconds % 60:02d} (UTC{hours:+d})")


def calendar_cases():
    rng = random.Random(1900)
    queries, expected = [], []
    for y in range(1890, 2201):
        queries.append(f"year {y}")
        days = (datetime.date(y, 1, 1) - D0).days if y >= 1900 else 0
        leap = y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)
        expected.append(f"{days} {int(leap)}")
    # Every day from 1900 to 2200, and a few years before 1900.
    first, last = (datetime.date(1880, 1, 1) - D0).days, (datetime.date(2200, 12, 31) - D0).days
    for day in range(first, last + 1):
        d = D0 + datetime.timedelta(days=day)
        s = rng.randrange(86400)
        off = rng.choice([0, 3600, -18000, 19800, -12600, 20700, 50400, -43200])
        queries.append(f"fmt {day} {s} {off}")
        expected.append(f"{date_text(d, s, off)}|{d.timetuple().tm_yday} {d.year}")
    for _ in range(3000):
        n = rng.choice([rng.randrange(-2208988800, 7258118400), rng.randrange(-86400 * 3, 86400 * 3)])
        dt = E1970 + datetime.timedelta(seconds=n)
        day = (dt.date() - D0).days
        queries.append(f"s1970 {n}")
        expected.append(f"{day} {dt.hour * 3600 + dt.minute * 60 + dt.second} {n}")
        ft = (n + 11644473600) * 10000000 + rng.randrange(10000000)
        queries.append(f"ft {ft}")
        expected.append(str(n))
    return queries, expected


queries, expected = calendar_cases()
pwtest.check_answers(queries, pwtest.ask(probe, queries), expected)

# The clock under a zone. The probe reports its own UTC reading, so the
# expected local time follows from it whatever the moment.
ZONES = ["UTC", "Asia/Kolkata", "America/St_Johns", "Asia/Kathmandu", "America/New_York",
         "Australia/Adelaide", "Pacific/Kiritimati"]
for zone in ZONES:
    numbers, header = pwtest.ask(probe, ["now"], env={"TZ": zone})[0].split("|")
    utc, day, seconds, offset = map(int, numbers.split())
    at = datetime.datetime.fromtimestamp(utc, zoneinfo.ZoneInfo(zone))
    want_offset = int(at.utcoffset().total_seconds())
    if offset != want_offset:
        pwtest.fail(f"{zone}: offset {offset}, expected {want_offset}")
    # The local reading is taken with the UTC one or a moment later, and the
    # header text a moment after that.
    local = (day - (E1970.date() - D0).days) * 86400 + seconds
    if not 0 <= local - (utc + want_offset) <= 5:
        pwtest.fail(f"{zone}: local {local} for UTC {utc} (offset {want_offset})")
    moments = [at + datetime.timedelta(seconds=k) for k in range(6)]
    texts = [date_text(m.date(), m.hour * 3600 + m.minute * 60 + m.second, want_offset) for m in moments]
    if header not in texts:
        pwtest.fail(f"{zone}: header {header!r}, expected one of {texts}")
    print(f"ok: {zone} {offset} {header}")
