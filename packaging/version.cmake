# SPDX-License-Identifier: MIT
# The Debian package's version, which tells builds apart and orders them as apt does:
#   the release itself (project(VERSION), the changelog's first entry), for a build of the
#     commit that made the release, or for a tree without git history (a tarball);
#   RELEASE+COUNT.gCOMMIT between releases: COUNT the commits since the release's commit,
#     COMMIT the built commit's first 12 hex digits, e.g. 1.0.0+42.g0123456789ab.
# dpkg sorts "1.0.0" < "1.0.0+9.g..." < "1.0.0+10.g..." < "1.0.1": a "+" comes after the end of
# the release, and the count compares as a number. The release's commit is the last one that
# added the changelog's heading "perlatix-terminal (RELEASE)": found from the history alone, so
# a fresh clone gives the same version as the working tree it was cloned from (a shallow clone
# has not the history to count on and gets the release, with a warning).
#
# In a project: perlatix_package_version(SOURCE_DIR RELEASE OUTPUT_VARIABLE), which also
# configures again when the checked-out commit changes. As a script, prints the version:
#   cmake -DSOURCE_DIR=DIR -DRELEASE=1.0.0 -P packaging/version.cmake

# A line for the configuration's log (stderr as a script, where stdout is the version).
function(perlatix_version_note text)
    if(CMAKE_SCRIPT_MODE_FILE)
        message(NOTICE "${text}")
    else()
        message(STATUS "${text}")
    endif()
endfunction()

function(perlatix_package_version source_dir release output)
    set(${output} ${release} PARENT_SCOPE)
    find_program(PERLATIX_GIT git)
    mark_as_advanced(PERLATIX_GIT)
    if(NOT PERLATIX_GIT)
        perlatix_version_note("Package version ${release}: no git to count commits with")
        return()
    endif()
    # Root configuring a user's tree (sudo ./run ...) already runs that tree's build: git may
    # read its history as well, where it would otherwise refuse a repository of another owner.
    macro(git result)
        execute_process(COMMAND ${PERLATIX_GIT} -c safe.directory=${source_dir} -C ${source_dir}
                                ${ARGN}
                        OUTPUT_VARIABLE ${result} RESULT_VARIABLE status ERROR_QUIET
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
    endmacro()
    # The source tree's own repository, not one it happens to be unpacked in.
    git(top rev-parse --show-toplevel)
    file(REAL_PATH ${source_dir} source_real)
    if(NOT status EQUAL 0 OR NOT top)
        perlatix_version_note("Package version ${release}: the source tree has no git history")
        return()
    endif()
    file(REAL_PATH ${top} top_real)
    if(NOT top_real STREQUAL source_real)
        perlatix_version_note("Package version ${release}: the source tree has no git history")
        return()
    endif()

    if(NOT CMAKE_SCRIPT_MODE_FILE)
        # A commit, a checkout or a reset changes one of these: the build then configures again.
        git(paths rev-parse --path-format=absolute --git-path HEAD --git-path logs/HEAD
                  --git-path packed-refs)
        git(branch symbolic-ref -q HEAD)
        if(branch)
            git(ref rev-parse --path-format=absolute --git-path ${branch})
            list(APPEND paths ${ref})
        endif()
        string(REPLACE "\n" ";" paths "${paths}")
        foreach(path ${paths})
            if(EXISTS ${path})
                set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                             ${path})
            endif()
        endforeach()
    endif()

    git(shallow rev-parse --is-shallow-repository)
    if(shallow STREQUAL "true")
        message(WARNING "A shallow clone: the commits since the release cannot be counted, the "
                        "package's version is the release, ${release}. "
                        "git fetch --unshallow gives it the history.")
        return()
    endif()
    git(release_commit log -1 --format=%H "-Sperlatix-terminal (${release})" --
                       packaging/changelog)
    if(NOT release_commit)
        message(WARNING "No commit adds the changelog entry of ${release} (not committed yet?): "
                        "the package's version is the release")
        return()
    endif()
    git(count rev-list --count ${release_commit}..HEAD)
    git(commit rev-parse --short=12 HEAD)
    if(NOT status EQUAL 0 OR NOT count MATCHES "^[0-9]+$" OR NOT commit)
        message(WARNING "git cannot count the commits since ${release_commit}: the package's "
                        "version is the release")
        return()
    endif()
    if(count EQUAL 0)
        set(version ${release})
    else()
        set(version ${release}+${count}.g${commit})
    endif()
    set(${output} ${version} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT SOURCE_DIR OR NOT RELEASE)
        message(FATAL_ERROR
                "usage: cmake -DSOURCE_DIR=DIR -DRELEASE=X.Y.Z -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    perlatix_package_version(${SOURCE_DIR} ${RELEASE} version)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${version})
endif()
