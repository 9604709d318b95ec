"""Admission and login against the real daemon, driven like real clients do."""

import ftplib
import http.client
import io
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import unittest

from harness import VANTRELD, DaemonTestCase, free_port, member, read_list_file


def raw_session(port):
    """A bare control connection: (socket file for reading, socket) after the greeting."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    reader = sock.makefile("r", encoding="latin-1", newline="\r\n")
    return sock, reader


def command(sock, reader, line):
    sock.sendall((line + "\r\n").encode())
    return reader.readline().rstrip("\r\n")


class CommandLine(unittest.TestCase):
    def run_daemon(self, *args):
        return subprocess.run([VANTRELD, *args], capture_output=True, text=True, timeout=30)

    def test_version_help_and_bad_arguments(self):
        self.assertEqual(self.run_daemon("--version").stdout.strip(), "vantreld 1.4.1.65")
        self.assertIn("--data-dir", self.run_daemon("--help").stdout)
        bad = self.run_daemon("--bogus")
        self.assertEqual(bad.returncode, 2)
        self.assertIn("usage: vantreld", bad.stderr)
        self.assertEqual(self.run_daemon("--data-dir").returncode, 2)
        for figures in ("1,2", "1,2,3,4", "0,1,1", "1,-2,1", "1,x,1", "1,,1", "1e3,1,1"):
            self.assertEqual(self.run_daemon("--client-deadlines", figures).returncode, 2,
                             figures)


class Login(DaemonTestCase):
    def test_member_session_logs_exactly_these_lines(self):
        d = self.start(members=[member("alice", "secret")])
        client = d.ftp("alice", "secret")
        key = "127.0.0.1:%d" % client.sock.getsockname()[1]
        client.quit()
        d.wait_for(key + "> Disconnected")
        self.assertEqual(d.stop(), 0)
        self.assertEqual(d.lines, [
            "- Running From [%s/]" % d.dir,
            "- Account list loaded",
            "- Monitored files list loaded",
            "- Server started (port %d, data 0)" % d.port,
            key + "> Authenticated as alice (%s)" % d.home,
            key + "> Disconnected",
            "- Server stopped",
        ])

    def test_three_wrong_passwords_close_the_connection(self):
        d = self.start(members=[member("alice", "secret", "/tmp")])
        sock, reader = raw_session(d.port)
        self.assertTrue(reader.readline().startswith("220"))
        replies = []
        for _ in range(3):
            command(sock, reader, "USER alice")
            replies.append(command(sock, reader, "PASS wrong")[:3])
        self.assertEqual(replies, ["530", "530", "421"])
        self.assertEqual(reader.readline(), "", "connection stays open after the third failure")
        sock.close()
        self.assertTrue(d.wait_for("> Failed to authenticate as alice").endswith(" alice"))
        self.assertFalse([line for line in d.lines if "wrong" in line], "password logged")

    def test_anonymous_switch(self):
        anon_home = "/srv/nonexistent-anon"
        d = self.start(settings={"allowanonymous": "0"})
        with self.assertRaises(ftplib.error_perm):
            d.ftp("anonymous", "guest@example.com")
        d2 = self.start(settings={"allowanonymous": "1", "anonymoushome": anon_home},
                        members=[member("alice", "secret", "/tmp")])
        d2.ftp("anonymous", "guest@example.com").quit()
        d2.wait_for("> Authenticated as anonymous (%s)" % anon_home)

    def test_guessing_a_member_password_under_anonymous_access_leads_to_a_ban(self):
        anon_home = "/srv/nonexistent-anon"
        d = self.start(settings={"allowanonymous": "1", "anonymoushome": anon_home,
                                 "autoban": "1", "autoban_logins": "2",
                                 "autoban_minutes": "10"},
                       members=[member("alice", "secret", "/tmp")])
        # Names of no member are anonymous users, not guesses.
        for _ in range(3):
            d.ftp("guest", "me@example.com").quit()
        sock, reader = raw_session(d.port)
        key = "127.0.0.1:%d" % sock.getsockname()[1]
        self.assertTrue(reader.readline().startswith("220"))
        replies = []
        for attempt in range(3):
            command(sock, reader, "USER alice")
            replies.append(command(sock, reader, "PASS guess%d" % attempt)[:3])
        # Each wrong guess is still admitted as anonymous, until the address is banned.
        self.assertEqual(replies, ["230", "230", "530"])
        sock.close()
        d.wait_for(", alice> AutoBan (login)")
        d.settle()
        mine = [line for line in d.lines if line.startswith(key + ">") or
                line.startswith(key + ",")]
        failed, admitted = key + "> Failed to authenticate as alice", \
            key + "> Authenticated as alice (%s)" % anon_home
        self.assertEqual(mine[:6], [failed, admitted, failed, admitted,
                                     key + ", alice> AutoBan (login)", failed], mine)
        self.assertFalse([line for line in d.lines if "guess" in line], "password logged")
        banned, reader = raw_session(d.port)
        self.assertEqual(reader.readline(), "", "banned address was greeted")
        banned.close()

    def test_missing_home_logs_the_session_out(self):
        d = self.start(members=[member("nohome", "pw", "")])
        sock, reader = raw_session(d.port)
        reader.readline()
        command(sock, reader, "USER nohome")
        reply = command(sock, reader, "PASS pw")
        self.assertTrue(reply.endswith("No home directory defined"), reply)
        self.assertFalse(reply.startswith("2"), reply)
        self.assertEqual(command(sock, reader, "PWD"), "530 Not logged in.")
        sock.close()
        d.wait_for(", nohome> No home directory defined")


class Admission(DaemonTestCase):
    def test_banned_address_gets_no_greeting(self):
        d = self.start(settings={"bannedlist": "127.0.0.1=manual;"})
        sock, reader = raw_session(d.port)
        self.assertEqual(reader.readline(), "")
        sock.close()
        d.wait_for("> Not allowed to Connect")
        # Another loopback address is not on the list.
        other = socket.create_connection(("127.0.0.1", d.port), timeout=10,
                                         source_address=("127.0.0.2", 0))
        with other, other.makefile("r") as greeting:
            self.assertTrue(greeting.readline().startswith("220"))

    def test_auto_ban_counts_failures_across_connections(self):
        d = self.start(settings={"autoban": "1", "autoban_logins": "2",
                                 "autoban_minutes": "10"},
                       members=[member("alice", "secret", "/tmp")])
        for _ in range(3):
            client = d.ftp()
            with self.assertRaises(ftplib.error_perm):
                client.login("alice", "wrong")
            client.close()
        d.wait_for(", alice> AutoBan (login)")
        sock, reader = raw_session(d.port)
        self.assertEqual(reader.readline(), "", "banned address was greeted")
        sock.close()
        self.assertEqual(d.stop(), 0)
        saved = read_list_file(d.path("ftpsettings.lst"))["ftpsettings"]
        self.assertEqual(saved["bannedlist"], "127.0.0.1=autoban (login);")

    def test_unusable_port_is_reported_and_the_daemon_fails(self):
        blocker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        blocker.bind(("0.0.0.0", 0))
        blocker.listen(1)
        self.addCleanup(blocker.close)
        taken = blocker.getsockname()[1]
        for port, reason in ((taken, "cannot bind 0.0.0.0:%d: Address already in use" % taken),
                             (70000, "Invalid port number 70000")):
            with self.subTest(port=port):
                d = self.start(settings={"serverport": str(port)},
                               expect="- Failed to start server")
                # A service manager restarts a daemon that fails, not one that idles.
                self.assertEqual(d.process.wait(timeout=20), 1)
                d.settle(0.2)
                self.assertEqual(d.lines[-1], "- Failed to start server: " + reason)
                self.assertEqual(sorted(os.listdir(d.dir)), ["ftpsettings.lst", "home"],
                                 "a daemon that never served saves nothing")


class Start(DaemonTestCase):
    def test_passive_range_line_only_for_a_whole_range(self):
        d = self.start(settings={"pasvrangestart": "16384", "pasvrangesize": "5"})
        self.assertIn("- Passive ports range set to [16384..16389]", d.lines)
        d2 = self.start(settings={"pasvrangestart": "16384", "pasvrangesize": "0"})
        self.assertFalse([line for line in d2.lines if "Passive ports" in line])

    def test_curl_logs_in_and_lists(self):
        d = self.start(members=[member("alice", "secret")])
        with open(os.path.join(d.home, "hello.txt"), "w") as f:
            f.write("hello")
        out = subprocess.run(["curl", "-sS", "--max-time", "20",
                              "ftp://alice:secret@127.0.0.1:%d/" % d.port],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("hello.txt", out.stdout)
        got = subprocess.run(["curl", "-sS", "--max-time", "20",
                              "ftp://alice:secret@127.0.0.1:%d/hello.txt" % d.port],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(got.stdout, "hello")


class Reload(DaemonTestCase):
    """SIGHUP reads the three files again; sessions open before it stay connected."""

    @staticmethod
    def fetch(client, name="hello.txt"):
        got = []
        client.retrbinary("RETR " + name, got.append)
        return b"".join(got)

    @staticmethod
    def store(client, name):
        client.storbinary("STOR " + name, io.BytesIO(b"up"))

    @staticmethod
    def greeting(daemon):
        client = daemon.ftp()
        client.close()
        return client.welcome

    def test_members_and_ports_change_under_open_sessions(self):
        web_port, new_web_port, new_port = free_port(), free_port(), free_port()
        # Anonymous users may read the members' home: a removed member that fell back to
        # their rights would still download.
        home = tempfile.mkdtemp(prefix="vantrel-home-")
        self.addCleanup(shutil.rmtree, home, True)
        web = {"webinterfaceenabled": "1", "webinterfaceport": str(web_port),
               "allowanonymous": "1", "anonymoushome": home}
        d = self.start(settings=web, members=[member("alice", "a", home=home),
                                              member("carol", "c", home=home)])
        with open(os.path.join(home, "hello.txt"), "w") as f:
            f.write("hello")
        alice, carol = d.ftp("alice", "a"), d.ftp("carol", "c")
        self.assertEqual(self.fetch(alice), b"hello")
        d.wait_for("> Authenticated as carol")
        d.wait_for("alice> Download file /hello.txt")
        d.write_members([member("carol", "c", home=home), member("bob", "b", home=home)])
        d.write_settings(dict(web, serverport=str(new_port), webinterfaceport=str(new_web_port)))

        lines = d.reload()
        self.assertEqual(lines, ["- Web interface started (port %d, timeout 60000)" % new_web_port,
                                 "- Configuration reloaded"])
        self.assertEqual(self.fetch(carol), b"hello", "a session from before keeps working")
        self.store(carol, "carol.txt")
        # A member no longer listed keeps its connection and nothing else, at once.
        with self.assertRaises(ftplib.error_perm, msg="a removed member still downloads"):
            self.fetch(alice)
        for gone in (d.port, web_port):
            with self.assertRaises(ConnectionRefusedError, msg="port %d still open" % gone):
                socket.create_connection(("127.0.0.1", gone), timeout=5).close()
        d.port = new_port
        bob = d.ftp("bob", "b")
        self.assertEqual(self.fetch(bob), b"hello", "an added member")
        bob.quit()
        # Logging in again, the name is no member's: it is an anonymous user's.
        again = d.ftp("alice", "a")
        with self.assertRaises(ftplib.error_perm, msg="a removed member logs in with its rights"):
            self.store(again, "alice.txt")
        again.quit()
        web_client = http.client.HTTPConnection("127.0.0.1", new_web_port, timeout=10)
        web_client.request("GET", "/")
        page = web_client.getresponse()
        self.assertEqual(page.status, 200)
        self.assertIn("HTTPSESSIONID=", page.getheader("Set-Cookie"), "the site's sessions")
        web_client.close()
        carol.quit()
        alice.close()
        self.assertEqual(d.stop(), 0)
        saved = read_list_file(d.path("ftpsettings.lst"))["ftpsettings"]
        self.assertEqual(saved["serverport"], str(new_port))

    def test_a_file_that_fails_to_load_keeps_the_old_state(self):
        d = self.start(members=[member("alice", "a")])
        before = d.ftp("alice", "a")
        d.wait_for("> Authenticated as alice")
        os.remove(d.path("ftpmembers.lst"))
        os.rename(d.path("ftpsettings.lst"), d.path("settings.kept"))
        os.mkdir(d.path("ftpsettings.lst"))
        self.assertEqual(d.reload("- Failed to load account list"), [
            "- Failed to load settings (cannot read %s: Is a directory)"
            % d.path("ftpsettings.lst"),
            "- Failed to load account list (No such file or directory)"])
        d.ftp("alice", "a").quit()

        os.rmdir(d.path("ftpsettings.lst"))
        d.write_members([member("alice", "a")])
        port = free_port()
        d.write_settings({"serverport": str(port), "greetingtext": "Moved;"})
        with socket.socket() as taken:
            taken.bind(("0.0.0.0", port))
            taken.listen()
            self.assertIn("- Failed to start server: cannot bind 0.0.0.0:%d: Address already in use"
                          % port, d.reload())
            self.assertEqual(self.greeting(d), "220 Wellcome to Vantrel!")
        d.reload()  # the same file again, now that the port is free
        d.port = port
        self.assertEqual(self.greeting(d), "220 Moved")

        d.write_settings({"serverport": str(port), "greetingtext": "Kept;"})
        d.reload()
        self.assertEqual(self.greeting(d), "220 Kept", "the same port, a new engine")
        self.assertEqual(before.pwd(), "/", "a session from before keeps working")
        before.quit()
        d.settle(2.5)  # a refresh tick frees the engines that served it
        self.assertEqual(d.stop(), 0)


    def test_a_renewed_certificate_and_a_moved_implicit_port(self):
        implicit, moved, web_port = free_port(), free_port(), free_port()
        tls = {"tlsmode": "1", "tlsimplicitport": str(implicit), "webinterfaceenabled": "1",
               "webinterfacehttps": "1", "webinterfaceport": str(web_port)}
        d = self.start(settings=tls, members=[member("alice", "a")])
        d.wait_for("- Web interface started")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname, context.verify_mode = False, ssl.CERT_NONE

        def certificate(port, implicit_tls=True):
            with socket.create_connection(("127.0.0.1", port), timeout=10) as raw:
                if not implicit_tls:
                    raw.recv(1024)
                    raw.sendall(b"AUTH TLS\r\n")
                    raw.recv(1024)
                with context.wrap_socket(raw) as wrapped:
                    return wrapped.getpeercert(binary_form=True)

        before = ftplib.FTP_TLS(context=context)
        before.connect("127.0.0.1", d.port, timeout=10)
        before.login("alice", "a")
        old = certificate(d.port, implicit_tls=False)
        reloaded = [line for line in d.reload() if line.startswith("- ")]
        self.assertEqual(reloaded, ["- Configuration reloaded"], "nothing changed")
        self.assertEqual(certificate(web_port), old, "nothing changed")

        os.remove(d.path("vantrel.crt"))
        os.remove(d.path("vantrel.key"))
        d.write_settings(dict(tls, tlsimplicitport=str(moved)))
        lines = [line for line in d.reload() if line.startswith("- ")]
        self.assertTrue(lines[0].startswith("- TLS certificate created"), lines)
        self.assertEqual(lines[1:], ["- Web interface started (port %d, timeout 60000)" % web_port,
                                     "- Configuration reloaded"])
        renewed = certificate(d.port, implicit_tls=False)
        self.assertNotEqual(renewed, old)
        self.assertEqual([certificate(moved), certificate(web_port)], [renewed, renewed])
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", implicit), timeout=5).close()
        self.assertEqual(before.pwd(), "/", "a session from before keeps its encryption")
        before.quit()


class ServiceUnit(unittest.TestCase):
    UNIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                        "packaging", "vantreld.service")

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd is not installed")
    def test_systemd_accepts_the_unit(self):
        # As `make install` writes it: pointing at the program where it was installed.
        with open(self.UNIT, encoding="utf-8") as f:
            text = f.read().replace("/usr/local/bin/vantreld", os.path.abspath(VANTRELD))
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "vantreld.service")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            done = subprocess.run(["systemd-analyze", "verify", path], capture_output=True,
                                  text=True, timeout=60)
        # Unknown keys and bad values are only warnings: any output is a fault.
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))


class Shutdown(DaemonTestCase):
    def test_sigterm_saves_accounts_and_settings(self):
        d = self.start(members=[member("alice", "secret", "/tmp")])
        client = d.ftp("alice", "secret")
        key = "127.0.0.1:%d" % client.sock.getsockname()[1]
        client.quit()
        os.remove(d.path("ftpsettings.lst"))
        self.assertEqual(d.stop(), 0)
        accounts = read_list_file(d.path("ftpmembers.lst"))
        self.assertEqual(accounts["ftpmember0"]["addr"], key)
        settings = read_list_file(d.path("ftpsettings.lst"))["ftpsettings"]
        self.assertEqual(settings["serverport"], str(d.port))
        self.assertEqual(settings["greetingtext"], "Wellcome to Vantrel!;")
        self.assertEqual(os.stat(d.path("ftpsettings.lst")).st_mode & 0o777, 0o600)


if __name__ == "__main__":
    unittest.main()
