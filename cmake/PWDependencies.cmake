# zlib, libjpeg (6b interface) and libpng as imported targets PW::zlib,
# PW::jpeg and PW::png: static MinGW builds for Windows, the system's natively.
include_guard(GLOBAL)

if(PW_WINDOWS)

  find_library(PW_ZLIB_LIB NAMES libz.a REQUIRED)
  find_path(PW_ZLIB_INC zlib.h REQUIRED)
  find_library(PW_JPEG_LIB NAMES libjpeg.a REQUIRED)
  find_path(PW_JPEG_INC jpeglib.h REQUIRED)
  find_library(PW_PNG_LIB NAMES libpng16.a libpng.a REQUIRED)
  find_path(PW_PNG_INC png.h REQUIRED)
else()
  find_library(PW_ZLIB_LIB NAMES z REQUIRED)
  find_path(PW_ZLIB_INC zlib.h REQUIRED)
  find_library(PW_JPEG_LIB NAMES jpeg REQUIRED)
  find_path(PW_JPEG_INC jpeglib.h REQUIRED)
  find_library(PW_PNG_LIB NAMES png16 png REQUIRED)
  find_path(PW_PNG_INC png.h REQUIRED)
endif()

add_library(PW::zlib UNKNOWN IMPORTED GLOBAL)
set_target_properties(PW::zlib PROPERTIES IMPORTED_LOCATION ${PW_ZLIB_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${PW_ZLIB_INC})
add_library(PW::jpeg UNKNOWN IMPORTED GLOBAL)
set_target_properties(PW::jpeg PROPERTIES IMPORTED_LOCATION ${PW_JPEG_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${PW_JPEG_INC})
add_library(PW::png UNKNOWN IMPORTED GLOBAL)
set_target_properties(PW::png PROPERTIES IMPORTED_LOCATION ${PW_PNG_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${PW_PNG_INC} INTERFACE_LINK_LIBRARIES PW::zlib)
