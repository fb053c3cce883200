# What the release build of netid.exe adds: its own entry point, a load
# configuration, the manifest and version resources, the DLLs that are not
# Windows KnownDLLs delay-loaded, and a release image that is stripped,
# reproducible and has its debug information in netid.exe.debug beside it.
#
# Written for the one build it is tested on: cross-compiled for 32-bit x86
# with mingw-w64 (mingw-i686.cmake) against a static Qt 5 (the entry
# symbol's spelling, the PE32 directory offsets and the delay-import
# libraries are that build's).

enable_language(RC)

# The Windows DLLs, outside the KnownDLLs, that Qt's static libraries link
# against. Imported the ordinary way, Windows would look for them beside the
# exe first; delay-loaded, they are loaded on first use, after the entry
# point has limited the search to System32.
#
# Also delay-loaded: user32 and the DLLs that import it (shell32, ole32).
# They are KnownDLLs, which Windows takes from System32 whatever the search
# order, but Wine's user32 imports version.dll and zlib1.dll, which would
# then be searched for beside the exe before the entry point runs.
#
# And advapi32 and ws2_32, KnownDLLs too, but the loader binds a static
# import through the export's forwarder, before the entry point runs: on
# Windows 7 and later advapi32's SystemFunction036 (RtlGenRandom, which Qt
# seeds its random numbers with) forwards to cryptbase.dll, which is no
# KnownDLL and would be searched for beside the exe. Delay-loaded, the
# forwarders are bound after the search is limited to System32. So only
# kernel32 and msvcrt are imported the ordinary way.
set(NETID_DELAY_LOAD_DLLS dnsapi iphlpapi mpr netapi32 userenv version winmm
    user32 shell32 ole32 advapi32 ws2_32)

# The static Qt is built with the stack protector (packaging/qt-static/recipe),
# so whatever links it links mingw-w64's libssp too: statically, as the
# whole runtime is (mingw-i686.cmake).
set_property(TARGET Qt${NETID_QT}::Core APPEND PROPERTY INTERFACE_LINK_OPTIONS -fstack-protector-strong)

# execute_process that stops the configuration when the command fails.
function(netid_run)
    cmake_parse_arguments(PARSE_ARGV 0 run "" "OUTPUT_VARIABLE;WORKING_DIRECTORY" "COMMAND")
    if(NOT run_WORKING_DIRECTORY)
        set(run_WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    endif()
    execute_process(COMMAND ${run_COMMAND} WORKING_DIRECTORY ${run_WORKING_DIRECTORY}
        OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
        string(REPLACE ";" " " command "${run_COMMAND}")
        message(FATAL_ERROR "netid: '${command}' failed (${status}): ${error}")
    endif()
    if(run_OUTPUT_VARIABLE)
        set(${run_OUTPUT_VARIABLE} "${output}" PARENT_SCOPE)
    endif()
endfunction()

find_program(NETID_NM NAMES ${NETID_MINGW_PREFIX}-nm REQUIRED)
find_program(NETID_OBJDUMP NAMES ${NETID_MINGW_PREFIX}-objdump REQUIRED)
find_program(NETID_OBJCOPY NAMES ${NETID_MINGW_PREFIX}-objcopy REQUIRED)
find_program(NETID_DLLTOOL NAMES ${NETID_MINGW_PREFIX}-dlltool REQUIRED)
# Debian's own python3, which python3-pefile is installed for (a python3
# earlier on PATH may lack it).
find_program(NETID_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# Every function mingw-w64's import library for DLL names, as a .def file
# (NAME@ARGBYTES lines): the delay-import library is made from it, and the
# tests' planted DLLs export the same names. With OPTIONAL, a DLL that
# mingw-w64 has no import library for gives an empty out_def.
function(netid_dll_exports dll out_def)
    netid_run(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a OUTPUT_VARIABLE import_lib)
    if(NOT IS_ABSOLUTE "${import_lib}")
        if(ARGV2 STREQUAL "OPTIONAL")
            set(${out_def} "" PARENT_SCOPE)
            return()
        endif()
        message(FATAL_ERROR "mingw-w64 has no import library for ${dll}.dll")
    endif()
    netid_run(COMMAND ${NETID_NM} -g --defined-only ${import_lib} OUTPUT_VARIABLE symbols)
    string(REGEX MATCHALL "[0-9a-f]+ T _[^\n]+" functions "${symbols}")
    list(TRANSFORM functions REPLACE "^[0-9a-f]+ T _" "")
    list(REMOVE_DUPLICATES functions)
    # A function is the DLL's when the library has its __imp_ pointer too;
    # the others are code the import library carries itself (ws2_32's
    # gai_strerrorW), which the DLL does not export.
    string(REGEX MATCHALL "[0-9a-f]+ I __imp__[^\n]+" imported "${symbols}")
    list(TRANSFORM imported REPLACE "^[0-9a-f]+ I __imp__" "")
    set(exports "")
    foreach(function IN LISTS functions)
        if(function IN_LIST imported)
            string(APPEND exports "${function}\n")
        endif()
    endforeach()
    set(def ${CMAKE_BINARY_DIR}/delayload/${dll}.def)
    file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY ${dll}.dll\nEXPORTS\n${exports}" @ONLY)
    set(${out_def} ${def} PARENT_SCOPE)
endfunction()

# Links every user of Qt against delay-import libraries instead of the
# ordinary import libraries of NETID_DELAY_LOAD_DLLS.
#
# The compiler's own libraries are linked against some of those DLLs too
# (libssp seeds the stack protector's guard with advapi32's CryptGenRandom
# when netid's entry point has not seeded it already),
# through the -l options the compiler driver adds. netid's link finds a
# delay-import library under each such name first
# (${CMAKE_BINARY_DIR}/delayload/search, see netid_windows_image), so
# none of them can bring in an ordinary import.
#
# On x86, GNU ld drops the .text of an import-library member when only its
# __imp_ pointer is referenced, as code declared dllimport (Qt's, the
# runtime's, and Windows' headers) does. In a delay-import member that
# .text holds the thunk the pointer starts out at: dropped, the pointer is
# 0 and the first call jumps there (binutils bug 14339). So the link is
# made to refer to the thunk of every delay-loaded function Qt's libraries
# and the C and C++ runtimes import.
function(netid_delay_load_qt_imports)
    get_filename_component(qt_prefix ${Qt${NETID_QT}Core_DIR}/../../.. ABSOLUTE)
    file(GLOB qt_libs ${qt_prefix}/lib/lib*.a ${qt_prefix}/plugins/*/lib*.a)
    list(FILTER qt_libs EXCLUDE REGEX "Bootstrap")
    foreach(runtime ssp ssp_nonshared mingw32 mingwex moldname msvcrt winpthread stdc++ gcc gcc_eh)
        netid_run(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${runtime}.a
            OUTPUT_VARIABLE runtime_lib)
        if(NOT IS_ABSOLUTE "${runtime_lib}")
            message(FATAL_ERROR "netid: the compiler has no lib${runtime}.a")
        endif()
        list(APPEND qt_libs ${runtime_lib})
    endforeach()
    netid_run(COMMAND ${NETID_NM} -u ${qt_libs} OUTPUT_VARIABLE qt_undefined)
    string(REGEX MATCHALL "__imp__[A-Za-z0-9_]+@[0-9]+" qt_imports "${qt_undefined}")
    list(TRANSFORM qt_imports REPLACE "^__imp__" "")
    list(REMOVE_DUPLICATES qt_imports)

    foreach(dll IN LISTS NETID_DELAY_LOAD_DLLS)
        netid_dll_exports(${dll} def)
        file(STRINGS ${def} functions REGEX "@[0-9]+$")
        foreach(function IN LISTS functions)
            if(function IN_LIST qt_imports)
                set_property(TARGET Qt${NETID_QT}::Core APPEND PROPERTY
                    INTERFACE_LINK_OPTIONS "LINKER:-u,_${function}")
            endif()
        endforeach()
        # dlltool names its symbols after the output path: a relative one
        # keeps the build directory out of them.
        netid_run(COMMAND ${NETID_DLLTOOL} --kill-at --input-def ${dll}.def
            --output-delaylib lib${dll}-delay.a WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/delayload)
        # What the link takes for the DLL's library: a linker script naming
        # the delay-import library, for every function of the DLL, and
        # then mingw-w64's, for the code it carries itself.
        #
        # ld orders the import tables' pieces (.idata$N) by the name of the
        # archive each comes from, as it was opened: named by its absolute
        # path, the delay-import library would sort before or after
        # mingw-w64's /usr/... ones as the build directory's path does, and
        # netid.exe's bytes would depend on where it was built. So it is
        # named relative to the build directory, where netid.exe is linked
        # (found there first, under that name); a link elsewhere, a test's,
        # finds it through the search directory the script adds.
        netid_run(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a OUTPUT_VARIABLE import_lib)
        set(delay_lib ${CMAKE_BINARY_DIR}/delayload/search/lib${dll}.a)
        file(CONFIGURE OUTPUT ${delay_lib} CONTENT
            "SEARCH_DIR(\"${CMAKE_BINARY_DIR}\")\nINPUT(\"delayload/lib${dll}-delay.a\" \"${import_lib}\")\n" @ONLY)
        foreach(qt_target Qt${NETID_QT}::Core Qt${NETID_QT}::Network)
            get_target_property(libraries ${qt_target} INTERFACE_LINK_LIBRARIES)
            string(REGEX REPLACE "[^;<>:]*/lib${dll}\\.a" "${delay_lib}" libraries "${libraries}")
            string(REGEX REPLACE "(^|;|:)-l${dll}(;|>|$)" "\\1${delay_lib}\\2" libraries "${libraries}")
            set_target_properties(${qt_target} PROPERTIES INTERFACE_LINK_LIBRARIES "${libraries}")
        endforeach()
    endforeach()
endfunction()

# The same commit gives the same bytes wherever it is built: no build paths
# in what the compiler writes (nor where Qt lies: its headers are named in
# the debug information, whose checksum the exe carries), no link time in
# the PE header.
function(netid_reproducible target)
    get_filename_component(qt_prefix "${Qt${NETID_QT}Core_DIR}/../../.." ABSOLUTE)
    target_compile_options(${target} PRIVATE -ffile-prefix-map=${qt_prefix}=/qt
        -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
endfunction()

function(netid_windows_image target)
    set(NETID_MANIFEST ${CMAKE_SOURCE_DIR}/src/windows/netid.manifest)
    set(version ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR})
    foreach(part PATCH TWEAK)
        if(PROJECT_VERSION_${part} STREQUAL "")
            list(APPEND version 0)
        else()
            list(APPEND version ${PROJECT_VERSION_${part}})
        endif()
    endforeach()
    list(JOIN version "," NETID_VERSION_COMMAS)
    configure_file(${CMAKE_SOURCE_DIR}/src/windows/netid.rc.in netid.rc @ONLY)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/netid.rc PROPERTIES
        OBJECT_DEPENDS ${NETID_MANIFEST})

    # On their own: the compile options of the C++ sources mean nothing to
    # windres.
    add_library(${target}_resources OBJECT ${CMAKE_CURRENT_BINARY_DIR}/netid.rc)
    target_sources(${target} PRIVATE src/windows/entry.cpp src/windows/loadconfig.cpp
        src/windows/delayimports.cpp)
    target_link_libraries(${target} PRIVATE ${target}_resources)
    target_link_options(${target} PRIVATE -Wl,-e,_netidEntry)
    # Every -lDLL of the delay-loaded DLLs, the compiler driver's own too,
    # finds the delay-import library (netid_delay_load_qt_imports).
    target_link_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/delayload/search)
    netid_reproducible(${target})
    netid_reproducible(netid_report)

    # Hardening: a stack protector (mingw-w64's libssp, linked statically
    # as all of the runtime is: the option at the link brings it in) and
    # fortified string and memory functions, as the static Qt has them
    # (packaging/qt-static/recipe). Terminal-server aware, so Windows
    # applies no compatibility shims for old programs on a terminal server;
    # no structured exception handlers (C++ unwinds with DWARF tables on
    # this target, and nothing linked registers one), so none can be
    # forged; Windows 7 (6.1) as the oldest Windows and subsystem.
    foreach(hardened ${target} netid_report)
        target_compile_options(${hardened} PRIVATE -fstack-protector-strong)
        target_compile_definitions(${hardened} PRIVATE _FORTIFY_SOURCE=2)
    endforeach()
    target_link_options(${target} PRIVATE -fstack-protector-strong -Wl,--tsaware -Wl,--no-seh
        -Wl,--major-os-version,6 -Wl,--minor-os-version,1
        -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,1)
    # Sections laid out in the file as in memory (page-aligned), so Wine
    # maps the image rather than reading it in at start-up.
    target_link_options(${target} PRIVATE -Wl,--file-alignment,4096)

    # After the link: the data directories ld leaves empty, the debug information
    # moved to netid.exe.debug, the image stripped, naming that file
    # (and its CRC) for debuggers, and last the resource section made
    # read-only (which objcopy would undo). objcopy stamps the
    # PE header with the time unless SOURCE_DATE_EPOCH gives one; it gets 0,
    # what the link's --no-insert-timestamp wrote (a time taken from the
    # environment would stay in a build directory made for another commit).
    set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${NETID_OBJCOPY})
    set(exe $<TARGET_FILE:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${NETID_PYTHON3} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pe-directories.py ${exe} ${NETID_NM}
        COMMAND ${objcopy} --only-keep-debug ${exe} ${exe}.debug
        COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${exe}.debug ${exe}
        COMMAND ${NETID_PYTHON3} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pe-readonly-resources.py ${exe}
        VERBATIM)
endfunction()
