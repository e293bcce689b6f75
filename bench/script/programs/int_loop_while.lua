-- The int loop written as the script writes it, with while.
return function()
  local i, s = 0, 0
  while i < 10000000 do
    s = s + i % 7
    i = i + 1
  end
  return s
end
