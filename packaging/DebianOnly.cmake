# Run by cpack after it has installed the files to package: adds what only the Debian package carries.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Without dpkg-shlibdeps cpack would leave the libraries out of Depends with only a note.
  find_program(scarpwork_shlibdeps dpkg-shlibdeps)
  if(NOT scarpwork_shlibdeps)
    message(FATAL_ERROR "the Debian package's dependencies need dpkg-shlibdeps (Debian's dpkg-dev; "
                        "bash scripts/setup.sh test installs it)")
  endif()
  set(overrides ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/lintian/overrides)
  file(MAKE_DIRECTORY ${overrides})
  file(COPY_FILE ${CPACK_SCARPWORK_SOURCE_DIR}/packaging/lintian-overrides ${overrides}/scarpwork)
  file(CHMOD ${overrides}/scarpwork PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
