# Sourced by the fixture scripts. fetch_deb NAME PACKAGE CACHE downloads the
# package's .deb with apt into the cache folder unless one is there already.
# When the package registry cannot be reached it says so in one line and
# gives 2: the tests that need the package skip. Any other failure (the
# package lists do not name it, the registry answered with an error, the
# download failed its check) is said with apt's own words and gives 1.

# What apt writes when no connection to the registry could be made.
fetch_deb_unreachable='Temporary failure resolving|Could not resolve|Something wicked happened resolving|Could not connect to|Unable to connect to|Could not create a socket|Network is unreachable|No route to host|[Cc]onnection timed out'

fetch_deb() {
  local name=$1 package=$2 cache=$3 log status=0
  ls "$cache"/"${package}"_*.deb >/dev/null 2>&1 && return 0
  log=$(mktemp)
  (cd "$cache" && apt-get download "$package") >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ] && ls "$cache"/"${package}"_*.deb >/dev/null 2>&1; then
    rm -f "$log"
    return 0
  fi
  if [ "$status" -ne 0 ] && grep -qE "$fetch_deb_unreachable" "$log"; then
    echo "$name: cannot reach the package registry for $package; the tests that need it skip" >&2
    rm -f "$log"
    return 2
  fi
  echo "$name: reached the package registry, but $package could not be fetched:" >&2
  sed 's/^/  /' "$log" >&2
  rm -f "$log"
  return 1
}
