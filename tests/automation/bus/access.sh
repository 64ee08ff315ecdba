# A host's own object is for its creator only: another connection is refused
# on every method and hears none of its signals; the shared object stays shared.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/pyhost.sh"
start_service
out=$($HOST2 access 2>&1)
for method in IKSVIntf.Execute IKSVIntf.GetErrorMessage IKSVIntf.GetLogInt IKSVIntf.GetLogStr \
  IKSVIntf.SetCallback Job.Start Job.Stop Properties.Get Properties.GetAll Properties.Set; do
  contains "another host is refused $method" "$method: org.freedesktop.DBus.Error.AccessDenied" "$out"
done
contains "another host cannot release it" "Objects.ReleaseObject: org.freedesktop.DBus.Error.AccessDenied" "$out"
contains "ReleaseObject takes an object path" "ReleaseObject of a string: org.freedesktop.DBus.Error.InvalidArgs" "$out"
contains "the owner hears its job" "A heard its Finished: True" "$out"
contains "the owner hears the display and the result" "A heard: Cleared Finished History Line PropertiesChanged Started Title" "$out"
contains "another host hears none of it" "B heard of A's object: 0" "$out"
contains "everyone hears the shared object" "B heard the shared Finished: True" "$out"
contains "the refused calls left the owner's result alone" "A's own result stands: 0 0" "$out"
finish
