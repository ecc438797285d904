# `package` makes the zip handed to users: the programs, the READMEs, the example and
# everything these point to (tests/package_test.py checks that after packaging).
install(TARGETS smf2bmson RUNTIME DESTINATION .)
install(FILES README.md README.ja.md DESTINATION .)
install(FILES examples/job.json examples/example.mid examples/example.bmson DESTINATION examples)
# The example's sound files, made by the build, so that its page plays music.
install(FILES ${example_sound_paths} DESTINATION examples)
# The example job's "$schema" and the READMEs' schema link point here.
install(FILES docs/job.schema.json DESTINATION docs)
# The READMEs' pictures of bmson-preview's page and of the live view.
install(FILES docs/preview.png docs/live.png DESTINATION docs)

# The chart checker joins the zip once it is built here. Its target may be defined after this
# file is read, so the check waits for the end of the top-level CMakeLists.txt.
function(smf2bmson_install_preview)
  if(TARGET bmson-preview)
    install(TARGETS bmson-preview RUNTIME DESTINATION .)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL smf2bmson_install_preview)

set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
