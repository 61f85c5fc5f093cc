#!/usr/bin/python3
"""A D-Bus client of Tarnel that knows nothing of Korvane: it creates a zip
job, exports an event sink, runs the job and prints every event it receives.

usage: tarnel_zip_client.py [--base FOLDER] [--password P] [--cancel] [--crash-in EVENT] ZIPFILE SPEC...
Prints "created PATH", one line per event ("Progress MSG", "Cancel MSG",
"PasswordRequest", "Complete N"), and exits 0 after Complete.
--crash-in EVENT kills the process with SIGKILL inside that event's handler.
"""
import argparse
import os
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

from tarnel_advise import advise

EVENTS = 'org.brumo.Tarnel.__cAsyncZip'
ZIP = 'org.brumo.Tarnel._cAsyncZip'


def say(*words):
    print(*words, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--base', default='')
    parser.add_argument('--password', default='')
    parser.add_argument('--cancel', action='store_true')
    parser.add_argument('--crash-in', default='')
    parser.add_argument('zipfile')
    parser.add_argument('specs', nargs='+')
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()

    def crash_if(event):
        if args.crash_in == event:
            os.kill(os.getpid(), signal.SIGKILL)

    class Sink(dbus.service.Object):
        @dbus.service.method(EVENTS, in_signature='sb', out_signature='b')
        def Cancel(self, sMsg, bCancel):
            say('Cancel', sMsg)
            crash_if('Cancel')
            return bool(args.cancel)

        @dbus.service.method(EVENTS, in_signature='sb', out_signature='sb')
        def PasswordRequest(self, sPassword, bCancel):
            say('PasswordRequest')
            crash_if('PasswordRequest')
            return (args.password, False)

        @dbus.service.method(EVENTS, in_signature='sbb', out_signature='sbb')
        def CommentRequest(self, sComment, bCancel, bClear):
            say('CommentRequest')
            return (sComment, bCancel, bClear)

        @dbus.service.method(EVENTS, in_signature='s', out_signature='')
        def Progress(self, sMsg):
            say('Progress', sMsg)
            crash_if('Progress')

        @dbus.service.method(EVENTS, in_signature='i', out_signature='i')
        def Complete(self, lResult):
            say('Complete', int(lResult))
            crash_if('Complete')
            GLib.idle_add(loop.quit)
            return lResult

    factory = bus.get_object('org.brumo.Tarnel', '/org/brumo/Tarnel')
    path = factory.CreateObject('Tarnel.cAsyncZip', dbus_interface='org.brumo.Tarnel.ClassFactory')
    say('created', path)
    job = bus.get_object(factory.bus_name, path)
    sink = Sink(bus, '/tarnel/sink')
    cookie = advise(loop, job, '/tarnel/sink')
    props = dbus.Interface(job, 'org.freedesktop.DBus.Properties')
    props.Set(ZIP, 'ZipFile', args.zipfile)
    props.Set(ZIP, 'BasePath', args.base)
    props.Set(ZIP, 'StoreFolderNames', True)
    props.Set(ZIP, 'RecurseSubDirs', True)
    if args.password:
        props.Set(ZIP, 'Encrypt', True)
    for spec in args.specs:
        job.AddFileSpec(spec, dbus_interface=ZIP)
    job.Zip(dbus_interface=ZIP)
    GLib.timeout_add_seconds(60, lambda: os._exit(5))
    loop.run()
    job.Unadvise(cookie, dbus_interface='org.brumo.Tarnel.ConnectionPoint')
    job.Release(dbus_interface='org.brumo.Tarnel.Object')
    del sink
    return 0


if __name__ == '__main__':
    sys.exit(main())
