# The object manager at the root: a host finds its objects and hears them come
# and go; they are dropped when the host leaves.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/pyhost.sh"
start_service
out=$($HOST2 managed 2>&1)
contains "only the shared object at first" "A before: ['$SHARED']" "$out"
contains "InterfacesAdded for each new object" "A heard added: True" "$out"
contains "GetManagedObjects lists the host's objects" "A lists: True" "$out"
contains "with their interfaces and properties" "interfaces: $IKSV $JOB True" "$out"
contains "another host sees only the shared object" "B lists: ['$SHARED']" "$out"
contains "InterfacesRemoved on release" "A heard removed: True" "$out"
contains "the released object is no longer listed" "A lists after: True" "$out"
contains "another host hears none of it" "B heard of A's objects: 0" "$out"
kept=$(echo "$out" | sed -n 's/^kept: //p')
after=$($HOST2 gone "$kept" 2>&1)
contains "the object of a host that left is gone" "gone: org.freedesktop.DBus.Error.UnknownObject" "$after"
contains "and no longer listed" "C lists: ['$SHARED']" "$after"
finish
