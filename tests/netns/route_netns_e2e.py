#!/usr/bin/python3
"""The cloud network's route confirmed end to end: the win64 build under wine64 in a
network namespace of this test's own (unshare --net, as root), where a Linux interface
named like the ZORA line's VPN entry (ZRCLVPN, one end of a veth pair) carries the cloud
network's /29. Wine reports a Linux interface's name as the Windows interface alias
(GetIpForwardTable2, GetAdaptersAddresses), so the route table that the programs read
holds the cloud network through "ZRCLVPN", as a connected VPN's would. The RAS double
plays the connection; a copy of the build's wine prefix is used, so that its wine
services start inside the namespace (they would report this machine's interfaces
otherwise). The cloud service stand-in runs inside the namespace too, on its 127.0.0.1.

Cases: zrkqadmin diagnose --offline (0 with the route through the connected entry, 1
when the other line's entry is connected and its route does not go through it); the
tool's /line:zora /quiet /ifneeded with the entry connected (exit 0, nothing done: only
the connection listing, no route command, no service call, no application log); and a
whole quiet repair whose route check confirms the route (exit 0, its information entry).
Both runs with wine's eventlog channel on: the no-op's Event Log entry is ID 1 (nothing
needed), the repair's ID 0 with the log's entry, both information.

Where unshare or a veth interface is not allowed (not root, a sandbox without network
namespaces) the test says so and exits 77 (skipped), never 0.

Usage: route_netns_e2e.py --build DIR --source DIR --node NODE [--namespace NS]
"""

import argparse
import ipaddress
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "interop"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import reference_format as ref  # noqa: E402
from harness import Checker  # noqa: E402
from support_e2e import SETTINGS, client_settings, read_config, setting_ini  # noqa: E402
from wine_eventlog import EVENTLOG_INFORMATION_TYPE, read_events  # noqa: E402

SKIPPED = 77
VERIFIED = "【TFMZRKQMonitoringMain.VerifyRoute】クラウドネットワークの経路を確認しました"
ZORA = "ＺＯＲＡ３クラウド"
EVENT_NOTHING_NEEDED = 1  # the /ifneeded run that found the line working


def skip(why):
    print(f"SKIPPED route_netns_e2e: {why}", flush=True)
    sys.exit(SKIPPED)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def namespace_allowed():
    """Why this machine gives the test no network namespace with a veth pair (None: it does)."""
    if os.geteuid() != 0:
        return "needs root for unshare --net"
    if not shutil.which("unshare") or not shutil.which("ip"):
        return "unshare or ip (util-linux, iproute2) is missing"
    probe = subprocess.run(["unshare", "--net", "ip", "link", "add", "zrkqprobe", "type", "veth", "peer", "name",
                            "zrkqprobe1"], capture_output=True, text=True)
    if probe.returncode != 0:
        return f"no network namespace with a veth pair here: {(probe.stderr or probe.stdout).strip()}"
    return None


def outer(args):
    why = namespace_allowed()
    if why:
        skip(why)
    prefix = os.path.join(args.build, "wineprefix")
    wine_run = os.path.join(args.source, "cmake", "wine-run.sh")
    admin = os.path.join(args.build, "tools", "zrkqadmin.exe")
    # The build's prefix made (once, under its lock) by the usual start.
    subprocess.run([wine_run, prefix, admin, "--version"], check=True, capture_output=True)
    with tempfile.TemporaryDirectory(prefix="zrkq_netns_") as tmp:
        copy = os.path.join(tmp, "wineprefix")
        shutil.copytree(prefix, copy, symlinks=True)
        shutil.copytree(prefix + ".locale", copy + ".locale", symlinks=True)
        inner = subprocess.run(["unshare", "--net", sys.executable, os.path.abspath(__file__), "--inner", tmp]
                               + sys.argv[1:])
        return inner.returncode


class Inner:
    def __init__(self, args, tmp, checker):
        self.args, self.tmp, self.c = args, tmp, checker
        self.prefix = os.path.join(tmp, "wineprefix")
        self.wine_run = os.path.join(args.source, "cmake", "wine-run.sh")
        self.config = read_config(os.path.join(args.build, "generated", "zrkq_config.h"))
        self.state = os.path.join(tmp, "ras.state")
        self.commands = os.path.join(tmp, "commands.log")
        # For the doubles in the programs started below, which wine takes over its own.
        os.environ.update(ZRKQ_RAS_STATE=windows_path(self.state), ZRKQ_COMMAND_LOG=windows_path(self.commands),
                          WINEDLLOVERRIDES="rasapi32,netsh.exe,cmd.exe=n")

    def ip(self, *words):
        subprocess.run(["ip", *words], check=True)

    def network(self):
        """lo, and the VPN's stand-in: ZRCLVPN with the first address of the cloud /29."""
        net = ipaddress.ip_network(self.config["kCloudNetworkAddress"] + "/29", strict=False)
        self.ip("link", "set", "lo", "up")
        self.ip("link", "add", "ZRCLVPN", "type", "veth", "peer", "name", "zrkqpeer")
        self.ip("link", "set", "zrkqpeer", "up")
        self.ip("link", "set", "ZRCLVPN", "up")
        self.ip("addr", "add", f"{net.network_address + 1}/29", "dev", "ZRCLVPN")
        return net

    def wine(self, program, arguments, cwd=None, events=False):
        """With events, wine's eventlog channel is on: the run's Event Log entries are in its
        standard error (read_events)."""
        command = [self.wine_run, self.prefix, program]
        if events:
            command = ["env", "ZRKQ_WINEDEBUG=+eventlog"] + command
        return self.c.run(command, arguments, cwd=cwd or self.tmp)

    def event(self, what, r, event_id, strings):
        """The run r wrote one event: event_id, information, with these strings."""
        events = read_events(r.err.decode("utf-8", "replace"))
        if not self.c.expect(len(events) == 1, f"{what}: one Event Log entry ({events})", r):
            return
        e = events[0]
        self.c.expect(e.id == event_id and e.type == EVENTLOG_INFORMATION_TYPE and e.level == "trace",
                      f"{what}: the event is ID {event_id}, information ({e})", r)
        self.c.expect(e.texts == strings and not e.cut, f"{what}: the event's strings are {strings} ({e.texts})", r)

    def stand_in(self):
        state = os.path.join(self.tmp, "cloud")
        node_env = dict(os.environ, ZRKQ_SERVICE_NAMESPACE=self.args.namespace) if self.args.namespace else None
        subprocess.run([self.args.node, os.path.join(self.args.source, "tests", "cloud", "standin.js"), "start", state],
                       check=True, env=node_env, capture_output=True)
        with open(os.path.join(state, "ports"), encoding="utf-8") as f:
            port = int(re.search(r"http=(\d+)", f.read()).group(1))
        session = f"netns-{os.getpid()}"
        base = f"http://127.0.0.1:{port}"
        account = ('{"IsSuccess":true,"UserName":"ws0001","Password":"S3cret-netns",'
                   '"VpnServerFqdn":"vpn01.example.jp"}')
        script = '{"GetVpnConnectionInfo": {"result": ' + json_string(account) + "}}"
        req = urllib.request.Request(f"{base}/__control?session={session}", data=script.encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
        urllib.request.urlopen(req).read()
        self.requests_url = f"{base}/__requests?session={session}&format=raw&index=-1"
        return state, f"{base}/s/{session}/"

    def request_count(self):
        try:
            with urllib.request.urlopen(self.requests_url) as r:
                return int(r.headers.get("X-Request-Count", "-1"))
        except urllib.error.HTTPError as e:  # 404 while the session has no request
            return int(e.headers.get("X-Request-Count", "-1"))

    def install(self, url):
        folder = os.path.join(self.tmp, "install")
        shutil.copytree(os.path.join(self.args.build, "stage"), folder)
        with open(os.path.join(folder, "Setting.ini"), "wb") as f:
            f.write(setting_ini(self.config, SETTINGS))
        with open(os.path.join(folder, "Settings_Client.xml"), "wb") as f:
            f.write(client_settings(self.config, url))
        return folder

    def connected(self, *entries):
        """The RAS double's state: these entries connected; its call record emptied."""
        with open(self.state, "w", encoding="utf-8", newline="\n") as f:
            for i, entry in enumerate(entries):
                f.write(f"conn\t{23040 + i}\tup\t{entry}\tC:\\x.pbk\n")
        for stale in (self.state + ".calls", self.commands):
            if os.path.exists(stale):
                os.remove(stale)

    def ras_calls(self):
        try:
            with open(self.state + ".calls", encoding="utf-8", errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            return []
        return [line.split("\t", 1)[0] for line in text.splitlines() if line.strip()]

    def diagnose(self, install, what, rc, verdicts):
        import json
        r = self.wine(os.path.join(self.args.build, "tools", "zrkqadmin.exe"),
                      ["diagnose", "--install", windows_path(install), "--offline", "--json"])
        self.c.expect(r.rc == rc, f"{what}: exit code {rc}", r)
        try:
            checks = {c["check"]: c for c in json.loads(r.out.decode("utf-8"))["checks"]}
        except (ValueError, KeyError):
            self.c.expect(False, f"{what}: the report is JSON", r)
            return
        for check, verdict in verdicts.items():
            got = checks.get(check, {})
            self.c.expect(got.get("verdict") == verdict, f"{what}: {check} is {verdict} ({got})", r)

    def app_log(self, install):
        path = os.path.join(install, "ErrorLog", "ZRKQConnect.log")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            entries = ref.read_log(f.read())
        return [(kind, ref.decrypt_text(body, self.config["kLogKey"])) for _, kind, body in entries]

    def run(self):
        net = self.network()
        routes = subprocess.run(["ip", "-4", "route"], capture_output=True, text=True).stdout
        self.c.expect(f"{net} dev ZRCLVPN" in routes, f"the namespace routes {net} through ZRCLVPN: {routes!r}")
        r = self.wine(os.path.join(self.args.build, "tests", "doubles", "zrkq_install_doubles.exe"), [])
        self.c.expect(r.rc == 0, "the doubles are installed into the prefix copy", r)
        cloud, url = self.stand_in()
        try:
            install = self.install(url)
            self.connected("ZRCLVPN")
            self.diagnose(install, "diagnose, ZORA connected, its route through ZRCLVPN", 0,
                          {"ras ZORA": "pass", "route ZORA": "pass", "route KQ": "skipped"})
            self.connected("ZRCLVPN", "KQCLVPN")
            self.diagnose(install, "diagnose, KQ connected too, its route elsewhere", 1,
                          {"route ZORA": "pass", "route KQ": "fail"})

            tool = os.path.join(install, "ZRKQConfirmConnect.exe")
            self.connected("ZRCLVPN")
            requests = self.request_count()
            r = self.wine(tool, ["/line:zora", "/quiet", "/ifneeded"], cwd=install, events=True)
            self.c.expect(r.rc == 0, "/ifneeded, the line working: exit code 0", r)
            # Its event says that nothing was needed; there are no log entries to carry.
            self.event("/ifneeded, the line working", r, EVENT_NOTHING_NEEDED, [ZORA, "-"])
            calls = self.ras_calls()
            self.c.expect(calls and set(calls) == {"RasEnumConnectionsW"},
                          f"/ifneeded, the line working: the connection listing only ({calls})")
            self.c.expect(not os.path.exists(self.commands) or os.path.getsize(self.commands) == 0,
                          "/ifneeded, the line working: no route command")
            self.c.expect(requests >= 0 and self.request_count() == requests, "/ifneeded, the line working: no service call")
            self.c.expect(not os.path.exists(os.path.join(install, "ErrorLog")),
                          "/ifneeded, the line working: no application log")

            self.connected()
            r = self.wine(tool, ["/line:zora", "/quiet", "/ifneeded"], cwd=install, events=True)
            self.c.expect(r.rc == 0, "/ifneeded, the entry not connected: the repair, its route confirmed: exit 0", r)
            calls = self.ras_calls()
            self.c.expect("RasDialW" in calls and "RasHangUpW" in calls,
                          f"/ifneeded, the entry not connected: dialled and hung up ({calls})")
            self.c.expect(self.request_count() > requests, "the repair called the service")
            log = self.app_log(install)
            self.c.expect(log is not None and len(log) == 1 and log[0][0] == "info" and log[0][1].startswith(VERIFIED)
                          and "Interface = ZRCLVPN" in log[0][1], f"the repair logged the confirmed route: {log}")
            # Its event: ID 0 (the exit code), information, the line and the log's entry.
            self.event("/ifneeded, the repair", r, 0, [ZORA, "\r\n".join(text for _, text in log or [])])
            self.c.expect(b"S3cret-netns" not in r.err, "the VPN password is not in the event", r)
        finally:
            subprocess.run([self.args.node, os.path.join(self.args.source, "tests", "cloud", "standin.js"), "stop",
                            cloud], capture_output=True)
            subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.prefix),
                           capture_output=True)


def json_string(text):
    import json
    return json.dumps(text, ensure_ascii=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--node", required=True)
    parser.add_argument("--namespace", default="")
    parser.add_argument("--inner", default=None, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inner is None:
        return outer(args)
    checker = Checker("route_netns")
    Inner(args, args.inner, checker).run()
    return checker.finish()


if __name__ == "__main__":
    sys.exit(main())
