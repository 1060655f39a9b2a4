# What a player downloads: the tool with the players' documents (the guide, the FAQ and the
# promises, as they stand in docs/, side by side so that their links to each other hold; the
# README and the developers' documents stay in the repository) and USAGE.txt, as a zip for Windows and a
# tarball for Linux (`cpack --preset windows` / `cpack --preset linux`), with the web page
# savemigrate.html and SHA256SUMS beside them. Only what is listed here is installed and packaged; the test programs and
# their helpers never are.
if(WIN32)
  # Everything at the top of the zip, so it opens straight onto the .exe.
  set(savemigrate_tool_dir .)
  set(savemigrate_doc_dir .)
  set(savemigrate_text_newlines CRLF)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(savemigrate_system windows-x64)
else()
  include(GNUInstallDirs)
  set(savemigrate_tool_dir ${CMAKE_INSTALL_BINDIR})
  set(savemigrate_doc_dir ${CMAKE_INSTALL_DOCDIR})
  set(savemigrate_text_newlines UNIX)
  set(CPACK_GENERATOR TGZ)
  set(savemigrate_system linux-${CMAKE_SYSTEM_PROCESSOR})
endif()

configure_file(docs/USAGE.txt.in USAGE.txt @ONLY NEWLINE_STYLE ${savemigrate_text_newlines})
install(TARGETS savemigrate RUNTIME DESTINATION ${savemigrate_tool_dir})
install(FILES docs/GUIDE.md docs/FAQ.md docs/GUARANTEES.md DESTINATION ${savemigrate_doc_dir})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/USAGE.txt DESTINATION ${savemigrate_doc_dir})

# The web page (web/build.sh), published beside the packages and in SHA256SUMS.
set(SAVEMIGRATE_WEB_PAGE ${PROJECT_SOURCE_DIR}/build/web/savemigrate.html CACHE FILEPATH
    "The web page that the release publishes beside the packages")
set(CPACK_SAVEMIGRATE_WEB_PAGE ${SAVEMIGRATE_WEB_PAGE})

set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-${savemigrate_system})
set(CPACK_STRIP_FILES ON)
# SHA256SUMS beside the packages, brought up to date by each package made.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/Checksums.cmake)
include(CPack)
