"""What the script clients of Tarnel share: connecting a sink to a job."""
import os


def advise(loop, job, path):
    """Advises the job of the sink exported at path and returns the cookie.
    Tarnel asks this connection whether the sink is there before it answers,
    so the loop turns while it waits. A refusal ends the script with status 4."""
    answer = []

    def advised(cookie):
        answer.append(cookie)
        loop.quit()

    def refused(error):
        print('Advise refused', error.get_dbus_name(), flush=True)
        os._exit(4)

    job.Advise(path, dbus_interface='org.brumo.Tarnel.ConnectionPoint',
               reply_handler=advised, error_handler=refused)
    loop.run()
    return answer[0]
