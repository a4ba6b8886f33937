#!/usr/bin/env python3
"""Drives the built library's flat exported functions through ctypes, as a managed caller
does: texts are NUL-terminated UTF-16 arrays, the e-mail bootstrap goes through the
flat-array variant, buffers are the caller's with their capacity in UTF-16 units.

Usage: ctypes_caller.py <library>
       ctypes_caller.py <library> --service <hlv-local-service> --zrnctl <zrnctl>
The second form runs the end-to-end flow against the local HTTPS service on 127.0.0.1."""
import ctypes
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

LIBRARY = None
CANARY = 0xAAAA
Text = ctypes.POINTER(ctypes.c_uint16)


def units(values):
    """A NUL-terminated UTF-16 array from a list of code units (any, unpaired surrogates too)."""
    return (ctypes.c_uint16 * (len(values) + 1))(*values, 0)


def wide(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return units([int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)])


def text_of(buffer):
    out = []
    for unit in buffer:
        if unit == 0:
            break
        out.append(unit)
    return b"".join(u.to_bytes(2, "little") for u in out).decode("utf-16-le", "surrogatepass")


def text_array(texts):
    kept = [wide(t) if isinstance(t, str) else t for t in texts]
    array = (Text * len(kept))(*[ctypes.cast(t, Text) if t is not None else None for t in kept])
    return array, kept  # the caller keeps `kept` alive for the call


def load(path):
    lib = ctypes.CDLL(path)
    signatures = {
        "HlvBootstrapConfigStoreByEmailForCSharp": (ctypes.c_int, [Text, ctypes.c_int, ctypes.POINTER(Text),
                                                                   ctypes.POINTER(ctypes.c_int)]),
        "HlvBootstrapConfigStoreByStore": (ctypes.c_int, [Text]),
        "HlvGetStoreURL": (ctypes.c_int, [Text, ctypes.c_int, Text, ctypes.c_int]),
        "HlvForceSync": (ctypes.c_int, [ctypes.c_int, ctypes.POINTER(Text)]),
        "HlvGetLastSync": (ctypes.c_int, [Text, ctypes.c_int]),
        "HlvGetPollingInterval": (ctypes.c_int, [ctypes.POINTER(ctypes.c_int)]),
        "HlvOverridePollingInterval": (ctypes.c_int, [ctypes.c_long]),
        "HlvRemoveOverridePollingInterval": (ctypes.c_int, []),
        "HlvSetupUpdateProcessor": (None, []),
        "HlvTeardownUpdateProcessor": (None, []),
        "_initialiseInterfaceObject": (ctypes.c_void_p, []),
        "_initialiseConfigManagerObject": (ctypes.c_void_p, []),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


def buffer_with_canary(capacity, spare=8):
    buffer = (ctypes.c_uint16 * (max(capacity, 0) + spare))()
    for i in range(len(buffer)):
        buffer[i] = CANARY
    return buffer


class FlatCaller(unittest.TestCase):
    def test_initialise_functions_return_one_facade_each(self):
        ftu = LIBRARY._initialiseInterfaceObject()
        manager = LIBRARY._initialiseConfigManagerObject()
        self.assertTrue(ftu)
        self.assertTrue(manager)
        self.assertNotEqual(ftu, manager)
        self.assertEqual(LIBRARY._initialiseInterfaceObject(), ftu)
        self.assertEqual(LIBRARY._initialiseConfigManagerObject(), manager)

    def test_store_url_and_last_sync_never_write_past_a_capacity(self):
        calls = [
            lambda buffer, capacity: LIBRARY.HlvGetStoreURL(buffer, capacity, buffer_with_canary(256), 256),
            lambda buffer, capacity: LIBRARY.HlvGetStoreURL(buffer_with_canary(256), 256, buffer, capacity),
            lambda buffer, capacity: LIBRARY.HlvGetLastSync(buffer, capacity),
        ]
        for call in calls:
            for capacity in (0, 1, 2, 16, 17):
                buffer = buffer_with_canary(capacity)
                result = call(buffer, capacity)
                self.assertIsInstance(result, int)
                self.assertTrue(all(unit == CANARY for unit in buffer[capacity:]), (capacity, list(buffer)))
                if capacity > 0:
                    self.assertIn(0, list(buffer[:capacity]))  # always a terminated text
                else:
                    self.assertEqual(result, 1)
            self.assertEqual(call(None, 64), 1)
            self.assertEqual(call(buffer_with_canary(4), -1), 1)

    def test_flat_bootstrap_gives_every_occurrence_of_a_url_one_value(self):
        array, kept = text_array(["https://a.example", "https://b.example", "https://a.example"])
        values = (ctypes.c_int * 3)(5, 6, 7)
        result = LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(wide("user@a.example"), 3, array, values)
        self.assertIsInstance(result, int)
        self.assertEqual(values[0], values[2])

    def test_flat_bootstrap_refuses_null_texts_and_touches_nothing(self):
        array, kept = text_array(["https://a.example", None])
        values = (ctypes.c_int * 2)(5, 6)
        self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(wide("user@a.example"), 2, array, values), 1)
        self.assertEqual(list(values), [5, 6])
        self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(None, 0, None, None), 1)
        self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(wide("user@a.example"), 1, None, None), 1)
        # Without a positive count the arrays are not read, so they may be null.
        self.assertIsInstance(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(wide("user@a.example"), -3, None, None), int)

    def test_null_and_odd_arguments_give_a_code(self):
        self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByStore(None), 1)
        self.assertEqual(LIBRARY.HlvForceSync(1, None), 1)
        self.assertEqual(LIBRARY.HlvGetPollingInterval(None), 1)
        self.assertIsInstance(LIBRARY.HlvForceSync(-1, None), int)
        lone_high = units([0x75, 0xD800, 0x40, 0x61])
        lone_low = units([0xDC00])
        long_text = wide("https://" + "a" * 65536 + ".example")
        for text in (lone_high, lone_low, long_text):
            self.assertIsInstance(LIBRARY.HlvBootstrapConfigStoreByStore(ctypes.cast(text, Text)), int)
            array, kept = text_array([text, text])
            values = (ctypes.c_int * 2)(1, 2)
            self.assertIsInstance(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(ctypes.cast(text, Text), 2, array,
                                                                                  values), int)
            self.assertEqual(values[0], values[1])
            self.assertIsInstance(LIBRARY.HlvForceSync(2, array), int)

    def test_update_processor_starts_and_stops_at_once(self):
        LIBRARY.HlvTeardownUpdateProcessor()
        LIBRARY.HlvSetupUpdateProcessor()
        LIBRARY.HlvSetupUpdateProcessor()
        LIBRARY.HlvTeardownUpdateProcessor()


# A managed caller cannot call discovery (it takes a std::set), so it passes the store URLs
# in the normalised form that discovery reports.
STORE = "https://a.example.org:443"
STORY = {
    "domains": {"example.org": ["https://a.example.org"]},
    "stores": {STORE: {"tessary": {"useForAppConfig": True, "appSettings": {"windows": {"on": True}}}}},
}
SERVICE = None  # (service program, zrnctl program)


class ServiceFlow(unittest.TestCase):
    """One user's first-time set-up and steady state, in order, against the local service."""

    def set_feature_flag(self, on):
        subprocess.run([SERVICE[1], "settings", "flag", "configManagerEnabled", "on" if on else "off"],
                       check=True, stdout=subprocess.DEVNULL)

    def bootstrap(self, urls, values):
        array, kept = text_array(urls)
        given = (ctypes.c_int * len(values))(*values)
        code = LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(wide("user@example.org"), len(urls), array, given)
        return code, list(given)

    def store_url(self):
        url, message = buffer_with_canary(256), buffer_with_canary(256)
        return LIBRARY.HlvGetStoreURL(url, 256, message, 256), text_of(url), text_of(message)

    def interval(self):
        value = ctypes.c_int(-1)
        return LIBRARY.HlvGetPollingInterval(ctypes.byref(value)), value.value

    def test_set_up_then_steady_state(self):
        other = "https://b.example.org:443"
        self.assertEqual(self.bootstrap([STORE, other, STORE], [5, 6, 7]), (8, [7, 6, 7]))  # feature off
        self.set_feature_flag(True)
        self.assertEqual(self.store_url(), (10, "", ""))

        self.assertEqual(self.bootstrap([STORE], [0]), (0, [1]))
        self.assertEqual(self.store_url(), (0, STORE, ""))

        last_sync = buffer_with_canary(16)
        self.assertEqual(LIBRARY.HlvGetLastSync(last_sync, 16), 0)
        self.assertRegex(text_of(last_sync), r"^\d{8}T\d{6}$")
        self.assertEqual(LIBRARY.HlvGetLastSync(last_sync, 15), 1)
        self.assertEqual(text_of(last_sync), "")

        self.assertEqual(self.interval(), (0, 6 * 3600 * 1000))  # a claimant's interval
        self.assertEqual(LIBRARY.HlvOverridePollingInterval(60000), 0)
        self.assertEqual(self.interval(), (0, 60000))
        self.assertEqual(LIBRARY.HlvRemoveOverridePollingInterval(), 0)
        self.assertEqual(self.interval(), (0, 6 * 3600 * 1000))

        array, kept = text_array([STORE, STORE])
        self.assertEqual(LIBRARY.HlvForceSync(2, array), 0)
        LIBRARY.HlvSetupUpdateProcessor()
        LIBRARY.HlvTeardownUpdateProcessor()


def start_service(program, folder):
    """Starts the local service and returns (process, state) once it listens."""
    story = os.path.join(folder, "story.json")
    state_file = os.path.join(folder, "service.json")
    with open(story, "w") as out:
        json.dump(STORY, out)
    process = subprocess.Popen([program, "--story", story, "--state-file", state_file],
                               stdout=subprocess.PIPE, text=True)
    process.stdout.readline()  # its one line, written once the state file is in place
    if process.poll() is not None or not os.path.exists(state_file):
        raise RuntimeError("the local service did not start")
    with open(state_file) as state:
        return process, json.load(state)


def main():
    global LIBRARY, SERVICE
    arguments = sys.argv[1:]
    if len(arguments) == 5 and arguments[1] == "--service" and arguments[3] == "--zrnctl":
        SERVICE = (arguments[2], arguments[4])
    elif len(arguments) != 1:
        print(__doc__)
        return 2
    folder = tempfile.mkdtemp(prefix="zrn-ctypes-")
    service = None
    try:
        # The module reads these when it loads and when it first reaches the settings store.
        os.environ["HLV_SETTINGS_STORE"] = os.path.join(folder, "settings.db")
        os.environ["HLV_MACHINE_REGISTRY"] = os.path.join(folder, "machine.reg")
        if SERVICE:
            service, state = start_service(SERVICE[0], folder)
            os.environ["HLV_PRODUCTION_URL"] = state["origin"]
            os.environ["SSL_CERT_FILE"] = state["trusted_root_file"]
            os.environ.pop("SSL_CERT_DIR", None)
        LIBRARY = load(arguments[0])
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(ServiceFlow if SERVICE else FlatCaller)
        outcome = unittest.TextTestRunner(verbosity=2).run(suite)
        return 0 if outcome.wasSuccessful() else 1
    finally:
        if service is not None:
            service.terminate()
            service.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
