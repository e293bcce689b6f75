# pw_add_idl(<name> <file.idl> [TYPELIB])
# Compiles an interface definition with widl into <base>.h and the interface
# identifiers (<base>_i.c, built into the static library <name>); with TYPELIB
# also the type library <base>.tlb, whose path is left in <name>_TLB. The
# generated files land in the binary tree beside the source's place, so code
# includes them root-relative ("hosts/sidebar/PWGDPlugin.h"); consumers link
# <name>, which also orders the generation before their compiles.
include_guard(GLOBAL)

if(PW_WINDOWS)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(PW_WIDL_TRIPLET x86_64-w64-mingw32)
    set(PW_WIDL_TARGET --win64)
  else()
    set(PW_WIDL_TRIPLET i686-w64-mingw32)
    set(PW_WIDL_TARGET --win32)
  endif()
  find_program(PW_WIDL NAMES ${PW_WIDL_TRIPLET}-widl widl REQUIRED)
  # The system .idl files (oaidl.idl, ocidl.idl) and stdole2.tlb, from Wine.
  set(PW_WIDL_INCLUDE /usr/include/wine/wine/windows CACHE PATH "folder of the system .idl files")
  set(PW_WIDL_TLB_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "folder of stdole2.tlb")
endif()

function(pw_add_idl name idl)
  cmake_parse_arguments(A "TYPELIB" "" "" ${ARGN})
  get_filename_component(base ${idl} NAME_WE)
  get_filename_component(source ${idl} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(outputs ${out}/${base}.h ${out}/${base}_i.c)
  set(args -h -H ${out}/${base}.h -u -U ${out}/${base}_i.c)
  if(A_TYPELIB)
    list(APPEND outputs ${out}/${base}.tlb)
    list(APPEND args -t -T ${out}/${base}.tlb)
    set(${name}_TLB ${out}/${base}.tlb PARENT_SCOPE)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${PW_WIDL} ${PW_WIDL_TARGET} -I${PW_WIDL_INCLUDE} -I${PW_ROOT} -L${PW_WIDL_TLB_DIR} ${args} ${source}
    DEPENDS ${source}
    COMMENT "widl ${base}.idl"
    VERBATIM)
  add_library(${name} STATIC ${out}/${base}_i.c ${out}/${base}.h)
  target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR})
  target_link_libraries(${name} PUBLIC pw_options uuid ole32 oleaut32)
endfunction()
