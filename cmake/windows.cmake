# The Windows build made here with mingw-w64: dependencies come from the host's
# source and header-only packages, and the programs run through Wine.

# nlohmann/json is header-only. Its include folder is offered through a folder of its own so
# that the host's other headers (/usr/include) never reach the cross compiler.
find_path(nlohmann_json_root nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(nlohmann_json_include ${CMAKE_BINARY_DIR}/nlohmann_json/include)
file(MAKE_DIRECTORY ${nlohmann_json_include})
file(CREATE_LINK ${nlohmann_json_root}/nlohmann ${nlohmann_json_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${nlohmann_json_include})

# Boost.Beast and Boost.Asio are header-only: the Boost headers alone, through a folder of
# their own as above.
find_path(boost_root boost/version.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
set(boost_include ${CMAKE_BINARY_DIR}/boost/include)
file(MAKE_DIRECTORY ${boost_include})
file(CREATE_LINK ${boost_root}/boost ${boost_include}/boost SYMBOLIC)
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${boost_include})

# mingw-w64's GCC 12 warns falsely about `"text" + std::string` (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(SMF2BMSON_TESTS)
  # GoogleTest is built from Debian's sources with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Wine runs with a prefix of this build's own, quietly. The prefix is made once, at build
# time, so that no test pays for (or races over) Wine's first start.
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
  set(wine_prefix ${CMAKE_BINARY_DIR}/wine)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 wine_program)
  get_filename_component(wine_dir ${wine_program} DIRECTORY)
  find_program(wineboot_program wineboot HINTS ${wine_dir} REQUIRED)
  find_program(wineserver_program wineserver HINTS ${wine_dir} REQUIRED)
  set(wine_env
      ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_prefix} WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= WINE=${wine_program} WINESERVER=${wineserver_program})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_env} ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
  add_custom_command(
    OUTPUT ${wine_prefix}/system.reg
    COMMAND ${wine_env} ${wineboot_program} --init
    COMMAND ${wine_env} ${wineserver_program} --wait
    COMMENT "Preparing the Wine prefix")
  add_custom_target(wine_prefix ALL DEPENDS ${wine_prefix}/system.reg)
  # Test programs are asked for their tests when ctest runs, after the prefix is made.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
