# measure.py COMMAND...: runs COMMAND (its output discarded) and prints its
# wall time in seconds, its peak resident set and its peak anonymous
# resident memory in MB. The resident set counts the pages of mapped files
# the process touched; anonymous memory is what it allocated itself,
# sampled every few milliseconds. The disk is settled before it starts.
import os
import subprocess
import sys
import time


def anonymous_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


# What the step before wrote goes to disk first: its writeback would
# otherwise be counted in this command's time.
os.sync()
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
peak_anon = 0
while True:
    pid, status, usage = os.wait4(child.pid, os.WNOHANG)
    if pid:
        break
    peak_anon = max(peak_anon, anonymous_kb(child.pid))
    time.sleep(0.005)
wall = time.monotonic() - start
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    sys.exit(f"{sys.argv[1]} failed")
print(f"{wall:.3f} {usage.ru_maxrss / 1024:.0f} {peak_anon / 1024:.0f}")
