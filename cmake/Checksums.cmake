# Run by CPack once it has made a package, before it copies the package into its folder:
# puts the web page there, and writes SHA256SUMS in that folder, one line per package of
# this version there (the one just made and any made before it by the other build) and one
# for the page, in the format of `sha256sum`, so that a player checks a download with
# `sha256sum -c`.
set(folder ${CPACK_PACKAGE_DIRECTORY})
if(NOT EXISTS ${CPACK_SAVEMIGRATE_WEB_PAGE})
  message(FATAL_ERROR "${CPACK_SAVEMIGRATE_WEB_PAGE} is missing: build it with web/build.sh")
endif()
file(COPY_FILE ${CPACK_SAVEMIGRATE_WEB_PAGE} ${folder}/savemigrate.html)
file(GLOB names LIST_DIRECTORIES false RELATIVE ${folder}
  ${folder}/${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-*.zip
  ${folder}/${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-*.tar.gz)
foreach(name IN LISTS names)
  set(path_${name} ${folder}/${name})
endforeach()
foreach(package IN LISTS CPACK_PACKAGE_FILES)  # in the staging folder, not yet copied
  get_filename_component(name ${package} NAME)
  list(APPEND names ${name})
  set(path_${name} ${package})
endforeach()
list(APPEND names savemigrate.html)
set(path_savemigrate.html ${folder}/savemigrate.html)
list(REMOVE_DUPLICATES names)
list(SORT names)
set(lines "")
foreach(name IN LISTS names)
  file(SHA256 ${path_${name}} hash)
  string(APPEND lines "${hash}  ${name}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${lines}")
