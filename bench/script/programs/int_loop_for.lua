-- The int loop as Lua is written, with its numeric for.
return function()
  local s = 0
  for i = 0, 10000000 - 1 do
    s = s + i % 7
  end
  return s
end
