# The Debian packages that the kit's scripts need, in one list. A script
# sources this file and asks for the groups it uses:
#   install_packages build targets
# installs them when run as root (and does nothing otherwise).
kit_packages_build=(cmake g++ libgtest-dev python3)
# The toolchains and emulators of the deliverable builds and their tests
# (strace counts the scratch folders of a makepatch run).
kit_packages_targets=(g++-multilib g++-mingw-w64-i686 dosbox wine wine32:i386 clang strace
                      libclang-rt-14-dev zip unzip)
# The peers and timers of the benchmarks.
kit_packages_bench=(xdelta3 bsdiff hyperfine time eatmydata)
# The DOS benchmark, and its profiler's CPU emulator and disassembler.
kit_packages_dos_bench=(hyperfine dosbox python3-unicorn python3-capstone)

install_packages() {
  [ "$(id -u)" = 0 ] || return 0
  local wanted=() group
  for group in "$@"; do
    local -n list="kit_packages_$group"
    wanted+=("${list[@]}")
  done
  case " ${wanted[*]} " in
    *:i386*) dpkg --add-architecture i386 ;;
  esac
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${wanted[@]}" > /dev/null
}
