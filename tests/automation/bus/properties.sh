# Properties with PropertiesChanged, Start that returns at once, Finished with its result.
. "$(dirname "$0")/common.sh"
. "$(dirname "$0")/pyhost.sh"
start_service
out=$($HOST2 properties 2>&1)
check "GetAll before any job" "before: Busy=0 LastCode=0 LastItems=0 LastLineStats=12 LastMessage= Title= version" \
  "$(echo "$out" | grep '^before:')"
contains "GetAll of another interface is empty" "other interface: {}" "$out"
contains "the properties are read-only" "read-only: org.freedesktop.DBus.Error.PropertyReadOnly" "$out"
contains "Execute beside a started job is refused" "running again: org.vartoki.Vartoki1.Error.JobRunning" "$out"
contains "Finished follows Start" "Finished heard: True" "$out"
contains "Finished carries code, message and items" "Finished: 0 '' WIP=14 WYS=14" "$out"
contains "Busy changes with each job" "busy changes: True False True False" "$out"
contains "the last change carries the result" "last change: LastCode=0 WYS=14" "$out"
contains "GetAll after the job" "after: Busy=False LastCode=0 Title=Artykuly do kasy WYS=14" "$out"
contains "the line's counters come with the result" "line stats: sent=True received=True same as change=True" "$out"
contains "Started carries the caption" "started caption: Artykuly do kasy - VARTOKI - Linux" "$out"
contains "Stop ends a started job" "stopped: 65521" "$out"
finish
