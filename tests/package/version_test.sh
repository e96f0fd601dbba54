#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package's version (packaging/version.cmake): the release on the release's commit and in a
# tree without git history; between releases the release, the commits since and the commit,
# in the order apt upgrades; the same in a fresh clone as in the tree it was cloned from; and
# the one the build tree's package gets.
# Usage: version_test.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build=$2
script=$source_dir/packaging/version.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}
version() {
    cmake -DSOURCE_DIR="$1" -DRELEASE="$2" -P "$script" 2>"$work/stderr"
}
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@perlatix.invalid GIT_COMMITTER_NAME=test \
    GIT_COMMITTER_EMAIL=test@perlatix.invalid GIT_CONFIG_NOSYSTEM=1 HOME=$work
# entry VERSION TEXT: a changelog entry
entry() {
    printf 'perlatix-terminal (%s) unstable; urgency=medium\n\n  * %s\n\n' "$1" "$2"
    printf ' -- test <test@perlatix.invalid>  Thu, 17 Dec 2026 01:00:00 +0000\n\n'
}

# A history: a commit before the release, the release, commits after it, one of which edits
# the release's entry, then the next release and a commit after that.
repo=$work/repo
mkdir -p "$repo/packaging"
git -C "$repo" init -q
commit() {
    echo "$1" >>"$repo/file"
    git -C "$repo" add -A && git -C "$repo" commit -q -m "$1"
}
commit "before the release"
[ "$(version "$repo" 1.0.0)" = 1.0.0 ] ||
    fail "no release commit yet: $(version "$repo" 1.0.0), not the release"
entry 1.0.0 "First release." >"$repo/packaging/changelog"
commit "release 1.0.0"
[ "$(version "$repo" 1.0.0)" = 1.0.0 ] || fail "the release's commit: $(version "$repo" 1.0.0)"
versions=(1.0.0)
for n in $(seq 1 11); do
    [ "$n" -ne 5 ] || entry 1.0.0 "First release, said better." >"$repo/packaging/changelog"
    commit "change $n"
    got=$(version "$repo" 1.0.0)
    expected="1.0.0+$n.g$(git -C "$repo" rev-parse --short=12 HEAD)"
    [ "$got" = "$expected" ] || fail "$n commits after the release: $got, not $expected"
    versions+=("$got")
done
{
    entry 1.0.1 "Second release."
    entry 1.0.0 "First release, said better."
} >"$repo/packaging/changelog"
commit "release 1.0.1"
got=$(version "$repo" 1.0.1)
[ "$got" = 1.0.1 ] || fail "the next release's commit: $got"
versions+=("$got")
commit "after 1.0.1"
got=$(version "$repo" 1.0.1)
[[ $got == 1.0.1+1.g* ]] || fail "a commit after the next release: $got"
versions+=("$got")
for ((i = 1; i < ${#versions[@]}; i++)); do
    dpkg --compare-versions "${versions[i - 1]}" lt "${versions[i]}" ||
        fail "apt would not upgrade ${versions[i - 1]} to ${versions[i]}"
done
echo "in order: ${versions[*]}"

# A fresh clone: the same version as the tree it is cloned from.
git clone -q "$repo" "$work/clone"
[ "$(version "$work/clone" 1.0.1)" = "$(version "$repo" 1.0.1)" ] ||
    fail "a fresh clone: $(version "$work/clone" 1.0.1), its origin $(version "$repo" 1.0.1)"
# A shallow one has not the history: the release, and a warning.
git clone -q --depth 3 "file://$repo" "$work/shallow"
got=$(version "$work/shallow" 1.0.1)
[ "$got" = 1.0.1 ] || fail "a shallow clone: $got"
grep -q "shallow" "$work/stderr" || fail "no warning for a shallow clone"
# A tarball: no history at all, or unpacked inside another repository's work tree.
mkdir -p "$work/tarball/packaging" "$repo/unpacked/packaging"
cp "$repo/packaging/changelog" "$work/tarball/packaging/"
cp "$repo/packaging/changelog" "$repo/unpacked/packaging/"
[ "$(version "$work/tarball" 1.0.1)" = 1.0.1 ] ||
    fail "a tree without git: $(version "$work/tarball" 1.0.1)"
[ "$(version "$repo/unpacked" 1.0.1)" = 1.0.1 ] ||
    fail "a tree inside another repository: $(version "$repo/unpacked" 1.0.1)"

# The project itself: the build tree's package has the version that its source tree gives, and
# a clone of the source tree's commit the same.
release=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
ours=$(version "$source_dir" "$release")
packaged=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "$packaged" = "$ours" ] || fail "the build tree packages $packaged, its source gives $ours"
# Run as root (./run test-package) in a user's tree, git reads it as the build does.
source_git=(git -c safe.directory="$source_dir" -C "$source_dir")
if "${source_git[@]}" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -c safe.directory="$source_dir" clone -q --no-checkout "$source_dir" "$work/project"
    git -C "$work/project" checkout -q "$("${source_git[@]}" rev-parse HEAD)"
    [ "$(version "$work/project" "$release")" = "$ours" ] ||
        fail "a fresh clone of the project: $(version "$work/project" "$release"), here $ours"
fi
echo "the project's package: $ours"
exit "$failed"
