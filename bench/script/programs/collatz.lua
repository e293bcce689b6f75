local function collatz(limit)
  local steps = 0
  for n = 1, limit do
    local m = n
    while m ~= 1 do
      if m % 2 == 0 then
        m = m // 2
      else
        m = 3 * m + 1
      end
      steps = steps + 1
    end
  end
  return steps
end

return function() return collatz(30000) end
