# `package` makes the zip handed to users: the program, the README and the example.
install(TARGETS smf2bmson RUNTIME DESTINATION .)
install(FILES README.md DESTINATION . OPTIONAL)
install(FILES README.ja.md DESTINATION . OPTIONAL)
install(FILES examples/job.json examples/example.mid examples/example.bmson
        DESTINATION examples OPTIONAL)

set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
