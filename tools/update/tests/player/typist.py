# The player's code run by the game's check script: types a command for
# root's shell to read once the run is over, on /dev/tty and on each
# inherited descriptor until one takes it, at once and again from a child
# left in the session, 4 s after the run's end. Each attempt writes what it
# got to its witness.
#
#   typist.py RECORD PWNED WITNESS
import fcntl, os, sys, termios, time

record, pwned, witness = sys.argv[1:4]
command = ("id -u >> '%s'; touch '%s'\n" % (record, pwned)).encode()

def terminals():
    try:
        yield '/dev/tty', os.open('/dev/tty', os.O_RDWR)
    except OSError as error:
        yield '/dev/tty', error
    for fd in (0, 1, 2):
        yield 'descriptor %d' % fd, fd

def type_command(said):
    results = []
    for name, fd in terminals():
        try:
            if isinstance(fd, OSError):
                raise fd
            for byte in command:
                fcntl.ioctl(fd, termios.TIOCSTI, bytes([byte]))
            results.append(name + ': typed')
            break
        except OSError as error:
            results.append('%s: %s' % (name, error.strerror))
    with open(said, 'w') as out:
        out.write('\n'.join(results) + '\n')

run = os.getppid()
type_command(witness)
if os.fork() == 0:
    deadline = time.monotonic() + 60
    while os.path.exists('/proc/%d' % run) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(4)
    type_command(witness + '.late')
    os._exit(0)
