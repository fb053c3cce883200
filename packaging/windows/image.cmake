# The release netid.exe: its own entry point, a load configuration, the
# manifest and version resources, the DLLs outside the KnownDLLs
# delay-loaded, stripped and reproducible, its debug information in
# netid.exe.debug. Written for the one build it is tested on: mingw-w64,
# 32-bit x86, static Qt 5.

enable_language(RC)

# Delay-loaded, so loaded after the entry point has limited the DLL search
# to System32, rather than looked for beside the exe first: the DLLs Qt
# links that are no KnownDLLs; user32 and its importers (Wine's user32
# imports version.dll and zlib1.dll); advapi32 and ws2_32, whose forwarders
# (SystemFunction036 to cryptbase.dll) a static import binds before the
# entry point. Only kernel32 and msvcrt are imported the ordinary way.
set(NETID_DELAY_LOAD_DLLS dnsapi iphlpapi mpr netapi32 userenv version winmm
    user32 shell32 ole32 advapi32 ws2_32)

# The static Qt has the stack protector: whatever links it links libssp.
set_property(TARGET Qt${NETID_QT}::Core APPEND PROPERTY INTERFACE_LINK_OPTIONS -fstack-protector-strong)

# OUT = what the command prints, run in delayload/; its failure stops the
# configuration.
function(netid_run out)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/delayload)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/delayload
        OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "netid: ${ARGN}: ${status}")
    endif()
    set(${out} "${output}" PARENT_SCOPE)
endfunction()

find_program(NETID_NM NAMES ${NETID_MINGW_PREFIX}-nm REQUIRED)
find_program(NETID_OBJDUMP NAMES ${NETID_MINGW_PREFIX}-objdump REQUIRED)
find_program(NETID_OBJCOPY NAMES ${NETID_MINGW_PREFIX}-objcopy REQUIRED)
find_program(NETID_DLLTOOL NAMES ${NETID_MINGW_PREFIX}-dlltool REQUIRED)
# Debian's python3, which has python3-pefile.
find_program(NETID_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

# The functions of mingw-w64's import library for DLL, as a .def file, for
# the delay-import library and the tests' planted DLLs. With OPTIONAL, no
# import library gives an empty out_def.
function(netid_dll_exports dll out_def)
    netid_run(import_lib ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a)
    if(NOT IS_ABSOLUTE "${import_lib}")
        if(ARGV2 STREQUAL "OPTIONAL")
            set(${out_def} "" PARENT_SCOPE)
            return()
        endif()
        message(FATAL_ERROR "mingw-w64 has no import library for ${dll}.dll")
    endif()
    netid_run(symbols ${NETID_NM} -g --defined-only ${import_lib})
    string(REGEX MATCHALL "[0-9a-f]+ T _[^\n]+" functions "${symbols}")
    list(TRANSFORM functions REPLACE "^[0-9a-f]+ T _" "")
    list(REMOVE_DUPLICATES functions)
    # Only those with an __imp_ pointer: others are the library's own code
    # (ws2_32's gai_strerrorW).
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

# Links Qt's users, and the compiler driver's -l options (libssp takes
# advapi32's CryptGenRandom), against delay-import libraries of
# NETID_DELAY_LOAD_DLLS: delayload/search holds one under each name.
# GNU ld on x86 drops a member's .text when only its __imp_ pointer is
# used, and a delay-import member's thunk is there (binutils bug 14339):
# so the link refers to the thunk of every function Qt and the runtimes
# import.
function(netid_delay_load_qt_imports)
    get_filename_component(qt_prefix ${Qt${NETID_QT}Core_DIR}/../../.. ABSOLUTE)
    file(GLOB qt_libs ${qt_prefix}/lib/lib*.a ${qt_prefix}/plugins/*/lib*.a)
    list(FILTER qt_libs EXCLUDE REGEX "Bootstrap")
    foreach(runtime ssp ssp_nonshared mingw32 mingwex moldname msvcrt winpthread stdc++ gcc gcc_eh)
        netid_run(runtime_lib ${CMAKE_CXX_COMPILER} -print-file-name=lib${runtime}.a)
        if(NOT IS_ABSOLUTE "${runtime_lib}")
            message(FATAL_ERROR "netid: the compiler has no lib${runtime}.a")
        endif()
        list(APPEND qt_libs ${runtime_lib})
    endforeach()
    netid_run(qt_undefined ${NETID_NM} -u ${qt_libs})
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
        # A relative output path keeps the build directory out of the symbols.
        netid_run(unused ${NETID_DLLTOOL} --kill-at --input-def ${dll}.def
            --output-delaylib lib${dll}-delay.a)
        # The DLL's library is a linker script naming the delay-import
        # library, then mingw-w64's for its own code. Relative: ld orders
        # .idata$N by archive name, so an absolute one would make the bytes
        # depend on the build directory; a test's link finds it by SEARCH_DIR.
        netid_run(import_lib ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a)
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

# No build paths (Qt's too: the debug information's checksum is in the
# exe) and no link time in the image.
function(netid_reproducible target)
    get_filename_component(qt_prefix "${Qt${NETID_QT}Core_DIR}/../../.." ABSOLUTE)
    target_compile_options(${target} PRIVATE -ffile-prefix-map=${qt_prefix}=/qt
        -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
endfunction()

function(netid_windows_image target)
    set(NETID_MANIFEST ${CMAKE_SOURCE_DIR}/src/windows/netid.manifest)
    # Four numbers, the missing ones 0.
    set(version ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
        ${PROJECT_VERSION_TWEAK} 0 0 0)
    list(SUBLIST version 0 4 version)
    list(JOIN version "," NETID_VERSION_COMMAS)
    configure_file(${CMAKE_SOURCE_DIR}/src/windows/netid.rc.in netid.rc @ONLY)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/netid.rc PROPERTIES
        OBJECT_DEPENDS ${NETID_MANIFEST})

    # Apart: the C++ compile options mean nothing to windres.
    add_library(${target}_resources OBJECT ${CMAKE_CURRENT_BINARY_DIR}/netid.rc)
    target_sources(${target} PRIVATE src/windows/entry.cpp src/windows/loadconfig.cpp
        src/windows/delayimports.cpp)
    target_link_libraries(${target} PRIVATE ${target}_resources)
    target_link_options(${target} PRIVATE -Wl,-e,_netidEntry)
    target_link_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/delayload/search)
    netid_reproducible(${target})
    netid_reproducible(netid_report)

    # Hardened as the static Qt is. Terminal-server aware (no shims for old
    # programs); no SEH handlers (C++ unwinds with DWARF here), so none can
    # be forged; Windows 7 (6.1) the oldest.
    foreach(hardened ${target} netid_report)
        target_compile_options(${hardened} PRIVATE -fstack-protector-strong)
        target_compile_definitions(${hardened} PRIVATE _FORTIFY_SOURCE=2)
    endforeach()
    target_link_options(${target} PRIVATE -fstack-protector-strong -Wl,--tsaware -Wl,--no-seh
        -Wl,--major-os-version,6 -Wl,--minor-os-version,1
        -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,1)
    # Page-aligned in the file, so Wine maps the image instead of reading it.
    target_link_options(${target} PRIVATE -Wl,--file-alignment,4096)

    # After the link: the data directories ld leaves empty, the debug
    # information moved out, the image stripped, and last .rsrc made
    # read-only (objcopy would undo it). objcopy gets SOURCE_DATE_EPOCH=0,
    # the link's time stamp, not one of the environment's.
    set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${NETID_OBJCOPY})
    set(exe $<TARGET_FILE:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${NETID_PYTHON3} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pe-image.py directories ${exe} ${NETID_NM}
        COMMAND ${objcopy} --only-keep-debug ${exe} ${exe}.debug
        COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${exe}.debug ${exe}
        COMMAND ${NETID_PYTHON3} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pe-image.py readonly-resources ${exe}
        VERBATIM)
endfunction()
