#!/usr/bin/python3
"""A D-Bus client of Tarnel that knows nothing of Korvane: it creates an unzip
job, exports an event sink, and lists, tests or extracts an archive.

usage: tarnel_unzip_client.py list|test|extract ARCHIVE FOLDER [--password P]
Prints "created PATH", one line per event ("Progress MSG", "Cancel MSG",
"OverwritePrompt FILE", "PasswordRequest FILE", "Complete N"); for a listing,
"Directory N" then "entry DIRECTORY NAME SIZE PACKED METHOD DATE" per entry.
Exits 0 once done, 5 when nothing came back within a minute.
"""
import argparse
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

from tarnel_advise import advise

EVENTS = 'org.brumo.Tarnel.__cAsyncUnzip'
UNZIP = 'org.brumo.Tarnel._cAsyncUnzip'


def say(*words):
    print(*words, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('mode', choices=['list', 'test', 'extract'])
    parser.add_argument('archive')
    parser.add_argument('folder')
    parser.add_argument('--password', default='')
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()

    class Sink(dbus.service.Object):
        @dbus.service.method(EVENTS, in_signature='sb', out_signature='b')
        def Cancel(self, sMsg, bCancel):
            say('Cancel', sMsg)
            return False

        @dbus.service.method(EVENTS, in_signature='si', out_signature='i')
        def OverwritePrompt(self, sFile, eResponse):
            say('OverwritePrompt', sFile)
            return eResponse

        @dbus.service.method(EVENTS, in_signature='sbs', out_signature='sb')
        def PasswordRequest(self, sPassword, bCancel, sFile):
            say('PasswordRequest', sFile)
            return (args.password, not args.password)

        @dbus.service.method(EVENTS, in_signature='s', out_signature='')
        def Progress(self, sMsg):
            say('Progress', sMsg.rstrip('\n'))

        @dbus.service.method(EVENTS, in_signature='i', out_signature='i')
        def Complete(self, lResult):
            say('Complete', int(lResult))
            GLib.idle_add(loop.quit)
            return lResult

    factory = bus.get_object('org.brumo.Tarnel', '/org/brumo/Tarnel')
    path = factory.CreateObject('Tarnel.cAsyncUnzip', dbus_interface='org.brumo.Tarnel.ClassFactory')
    say('created', path)
    job = bus.get_object(factory.bus_name, path)
    sink = Sink(bus, '/tarnel/unzipsink')
    cookie = advise(loop, job, '/tarnel/unzipsink')
    props = dbus.Interface(job, 'org.freedesktop.DBus.Properties')
    props.Set(UNZIP, 'ZipFile', args.archive)
    props.Set(UNZIP, 'UnzipFolder', args.folder)
    props.Set(UNZIP, 'UseFolderNames', True)

    def listed(code):
        say('Directory', int(code))
        for i in range(1, int(props.Get(UNZIP, 'FileCount')) + 1):
            say('entry', job.FileDirectory(i, dbus_interface=UNZIP) or '-', job.Filename(i, dbus_interface=UNZIP),
                int(job.FileSize(i, dbus_interface=UNZIP)), int(job.FilePackedSize(i, dbus_interface=UNZIP)),
                job.FileCompressionMethod(i, dbus_interface=UNZIP), job.FileDate(i, dbus_interface=UNZIP))
        loop.quit()

    def failed(error):
        say('error', error)
        loop.quit()

    if args.mode == 'list':
        # Within the call the job may raise events: keep the loop turning.
        job.Directory(dbus_interface=UNZIP, reply_handler=listed, error_handler=failed)
    else:
        props.Set(UNZIP, 'TestZip', args.mode == 'test')
        job.unzip(dbus_interface=UNZIP)
    GLib.timeout_add_seconds(60, lambda: os._exit(5))
    loop.run()
    job.Unadvise(cookie, dbus_interface='org.brumo.Tarnel.ConnectionPoint')
    job.Release(dbus_interface='org.brumo.Tarnel.Object')
    del sink
    return 0


if __name__ == '__main__':
    sys.exit(main())
