# kobri linked against musl, where the musl toolchain is installed (Debian:
# musl-tools, musl-dev). kobri is started again on every cycle, so its
# start-up is the cost that repeats: musl's static start runs no cpu and
# cache detection (glibc's runs some 40 cpuid instructions, each a trap to
# the hypervisor on a virtual machine) and maps a smaller program.
#
# kobri is C++ but needs nothing of the C++ library's run time: no
# exceptions, no RTTI, no operator new, no locks around static objects. So
# its sources are compiled a second time against musl's headers, with the
# C++ library's headers in front (only their inline parts are used), and
# linked with musl's C library and libgcc alone, as a static PIE.
#
# KOBRI_LIBC: auto (musl where found, else glibc), musl (an error where it
# cannot be used), glibc (the glibc static PIE as before). Only the static
# link of an optimised or plain build takes musl; the sanitizer build keeps
# glibc, which their run times need.

set(KOBRI_LIBC "auto" CACHE STRING "The C library kobri is linked with: auto, musl or glibc")
set_property(CACHE KOBRI_LIBC PROPERTY STRINGS auto musl glibc)
# Debian's places: the multiarch name with musl for gnu (x86_64-linux-musl).
if(CMAKE_LIBRARY_ARCHITECTURE)
  string(REGEX REPLACE "-gnu.*$" "-musl" musl_triplet "${CMAKE_LIBRARY_ARCHITECTURE}")
else()
  set(musl_triplet "${CMAKE_SYSTEM_PROCESSOR}-linux-musl")
endif()
set(KOBRI_MUSL_INCLUDE "/usr/include/${musl_triplet}" CACHE PATH "musl's headers")
string(REPLACE "/include/" "/lib/" KOBRI_MUSL_LIBDIR_GUESS "${KOBRI_MUSL_INCLUDE}")
set(KOBRI_MUSL_LIBDIR "${KOBRI_MUSL_LIBDIR_GUESS}" CACHE PATH "musl's libc.a and start files")

set(KOBRI_LINK_MUSL OFF)
if(KOBRI_LIBC STREQUAL "musl" OR KOBRI_LIBC STREQUAL "auto")
  set(musl_reason "")
  if(NOT KOBRI_LINK_STATIC)
    set(musl_reason "kobri is not linked statically (sanitizers, or no static C library)")
  elseif(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(musl_reason "the compiler is not GCC")
  else()
    foreach(file ${KOBRI_MUSL_INCLUDE}/stdio.h ${KOBRI_MUSL_LIBDIR}/libc.a ${KOBRI_MUSL_LIBDIR}/rcrt1.o
                 ${KOBRI_MUSL_LIBDIR}/crti.o ${KOBRI_MUSL_LIBDIR}/crtn.o)
      if(NOT EXISTS ${file} AND musl_reason STREQUAL "")
        set(musl_reason "no ${file} (Debian: musl-tools)")
      endif()
    endforeach()
  endif()
  if(musl_reason STREQUAL "")
    # The C++ library's own header directories, in the compiler's order,
    # then musl's, then the compiler's own (stddef.h, stdarg.h).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
      OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(musl_include_dirs "")
    foreach(dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
      if(dir MATCHES "/c\\+\\+/")
        list(APPEND musl_include_dirs ${dir})
      endif()
    endforeach()
    list(APPEND musl_include_dirs ${KOBRI_MUSL_INCLUDE} ${gcc_include})
    # The C++ library's configuration asks for glibc's version by a macro
    # that musl has not; 0 answers "not glibc".
    set(musl_flags "-D__GLIBC_PREREQ(major,minor)=0" -fno-exceptions -fno-rtti -fno-threadsafe-statics
      -include ${CMAKE_SOURCE_DIR}/platform/libc_compat.h)
    # For the probe, as words; for the targets, each -isystem with its
    # directory kept together (CMake would merge repeated words).
    set(probe_options -nostdinc)
    set(KOBRI_MUSL_COMPILE_OPTIONS -nostdinc)
    foreach(dir ${musl_include_dirs})
      list(APPEND probe_options -isystem ${dir})
      list(APPEND KOBRI_MUSL_COMPILE_OPTIONS "SHELL:-isystem ${dir}")
    endforeach()
    list(APPEND probe_options ${musl_flags})
    list(APPEND KOBRI_MUSL_COMPILE_OPTIONS ${musl_flags})
    # The start files and libraries of a static PIE on musl, written as a
    # specs file for the compiler driver; nothing of the C++ library.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
      OUTPUT_VARIABLE gcc_library OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(KOBRI_MUSL_SPECS ${CMAKE_BINARY_DIR}/musl-static-pie.specs)
    file(WRITE ${KOBRI_MUSL_SPECS}
      "*startfile:\n${KOBRI_MUSL_LIBDIR}/rcrt1.o ${KOBRI_MUSL_LIBDIR}/crti.o crtbeginS.o%s\n\n"
      "*endfile:\ncrtendS.o%s ${KOBRI_MUSL_LIBDIR}/crtn.o\n\n")
    set(KOBRI_MUSL_LINK_OPTIONS -specs=${KOBRI_MUSL_SPECS} -static-pie -nodefaultlibs)
    set(KOBRI_MUSL_LINK_LIBRARIES ${KOBRI_MUSL_LIBDIR}/libc.a ${gcc_library})
    # One program the way kobri is made: it must compile, link and run.
    set(probe_dir ${CMAKE_BINARY_DIR}/musl-probe)
    file(WRITE ${probe_dir}/probe.cpp
      "#include <cstdio>\n#include <cstring>\n#include <unistd.h>\n"
      "static char Text[16];\n"
      "int main() { std::snprintf(Text, sizeof Text, \"%d\", 42); return std::strcmp(Text, \"42\") != 0 || getpid() <= 0; }\n")
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} ${probe_options} -std=c++20 -fPIE -O2 -c probe.cpp -o probe.o
      WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_compiled OUTPUT_QUIET ERROR_VARIABLE probe_error)
    if(probe_compiled EQUAL 0)
      execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} ${KOBRI_MUSL_LINK_OPTIONS} probe.o ${KOBRI_MUSL_LINK_LIBRARIES} -o probe
        WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_linked OUTPUT_QUIET ERROR_VARIABLE probe_error)
    endif()
    if(probe_compiled EQUAL 0 AND probe_linked EQUAL 0)
      execute_process(COMMAND ${probe_dir}/probe RESULT_VARIABLE probe_ran OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(probe_compiled EQUAL 0 AND probe_linked EQUAL 0 AND probe_ran EQUAL 0)
      set(KOBRI_LINK_MUSL ON)
    else()
      set(musl_reason "a program built so did not compile, link or run: ${probe_error}")
    endif()
  endif()
  if(KOBRI_LINK_MUSL)
    message(STATUS "kobri is linked against musl (${KOBRI_MUSL_LIBDIR})")
  elseif(KOBRI_LIBC STREQUAL "musl")
    message(FATAL_ERROR "KOBRI_LIBC=musl, but musl cannot be used: ${musl_reason}")
  else()
    message(STATUS "kobri is linked against glibc: ${musl_reason}")
  endif()
endif()

# The program's layers compiled again for musl, and kobri made of them: its
# libraries and link options replaced. The tests keep the glibc libraries;
# the end-to-end tests run this kobri.
function(kobri_link_with_musl target)
  foreach(layer platform core)
    set(library kobri_${layer}_musl)
    if(NOT TARGET ${library})
      get_target_property(sources kobri_${layer} SOURCES)
      # The compatibility file goes into the program itself: its start-up
      # step is a constructor that nothing refers to.
      list(FILTER sources EXCLUDE REGEX "/platform/libc_compat\\.cpp$")
      add_library(${library} STATIC ${sources})
      target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR})
      target_include_directories(${library} PRIVATE ${KOBRI_GENERATED_DIR})
      target_compile_options(${library} PRIVATE ${KOBRI_MUSL_COMPILE_OPTIONS})
      target_compile_definitions(${library} PRIVATE KOBRI_LINKED_WITH_MUSL=1)
      add_dependencies(${library} kobri_cp932_table)
      if(KOBRI_IPO)
        set_target_properties(${library} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
      endif()
    endif()
  endforeach()
  target_link_libraries(kobri_core_musl PUBLIC kobri_platform_musl)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/platform/libc_compat.cpp)
  target_compile_options(${target} PRIVATE ${KOBRI_MUSL_COMPILE_OPTIONS})
  target_compile_definitions(${target} PRIVATE KOBRI_LINKED_WITH_MUSL=1)
  set_property(TARGET ${target} PROPERTY LINK_LIBRARIES kobri_core_musl ${KOBRI_MUSL_LINK_LIBRARIES})
  set_property(TARGET ${target} PROPERTY LINK_OPTIONS ${KOBRI_MUSL_LINK_OPTIONS})
  # Relocations bound at start and a stack that is not executable, as the
  # glibc link has them. Not packed: musl's static start reads packed
  # relocations only from version 1.2.4 on.
  target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now,-z,noexecstack)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${KOBRI_MUSL_SPECS})
endfunction()
