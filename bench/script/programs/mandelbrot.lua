local function mandelbrot(passes)
  local total = 0
  for pass = 1, passes do
    for y = 0, 47 do
      local ci = -1.5 + 0.0625 * y
      for x = 0, 47 do
        local cr = -2.0 + 0.0625 * x
        local zr, zi = 0.0, 0.0
        local i = 0
        while i < 150 do
          local t = zr * zr - zi * zi + cr
          zi = 2.0 * zr * zi + ci
          zr = t
          if zr * zr + zi * zi > 4.0 then break end
          i = i + 1
        end
        total = total + i
      end
    end
  end
  return total
end

return function() return mandelbrot(10) end
