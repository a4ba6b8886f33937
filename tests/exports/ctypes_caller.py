#!/usr/bin/env python3
"""Drives the built library's flat exported functions through ctypes at the level of raw
memory, which a managed caller cannot see (tests/exports/dotnet_caller.cs plays a managed
caller's flow): buffers fenced by canaries, null pointers, unpaired surrogates and very long
texts. The feature flag is on and the service's port is closed, so every argument is taken
all the way to a fetch, which is refused at once.

Usage: ctypes_caller.py <library> <zrnctl>"""
import ctypes
import os
import shutil
import socket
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
        # Nothing is stored: the store URL finds no claimant (10), the last sync no value
        # (the settings store's 1); a buffer that cannot hold even the terminator gives 1.
        calls = [
            ("store URL", 10, lambda buffer, capacity: LIBRARY.HlvGetStoreURL(buffer, capacity, buffer_with_canary(256), 256)),
            ("message", 10, lambda buffer, capacity: LIBRARY.HlvGetStoreURL(buffer_with_canary(256), 256, buffer, capacity)),
            ("last sync", 1, lambda buffer, capacity: LIBRARY.HlvGetLastSync(buffer, capacity)),
        ]
        for name, code, call in calls:
            for capacity in (0, 1, 2, 16, 17):
                buffer = buffer_with_canary(capacity)
                self.assertEqual(call(buffer, capacity), code if capacity > 0 else 1, (name, capacity))
                self.assertTrue(all(unit == CANARY for unit in buffer[capacity:]), (name, capacity, list(buffer)))
                if capacity > 0:
                    self.assertEqual(buffer[0], 0, (name, capacity))  # an empty, terminated text
            self.assertEqual(call(None, 64), 1, name)
            self.assertEqual(call(buffer_with_canary(4), -1), 1, name)

    def test_flat_bootstrap_gives_every_occurrence_of_a_url_one_value(self):
        array, kept = text_array(["https://a.example", "https://b.example", "https://a.example"])
        values = (ctypes.c_int * 3)(5, 6, 7)
        self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(wide("user@a.example"), 3, array, values), 10)
        self.assertEqual(list(values), [0, 0, 0])  # none could be fetched, so none claims

    def test_flat_bootstrap_refuses_null_texts_and_touches_nothing(self):
        array, kept = text_array(["https://a.example", None])
        values = (ctypes.c_int * 2)(5, 6)
        self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(wide("user@a.example"), 2, array, values), 1)
        self.assertEqual(list(values), [5, 6])
        self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(None, 0, None, None), 1)
        self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(wide("user@a.example"), 1, None, None), 1)
        # Without a positive count the arrays are not read, so they may be null: no stores.
        self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(wide("user@a.example"), -3, None, None), 10)

    def test_null_and_odd_arguments_give_a_code(self):
        self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByStore(None), 1)
        self.assertEqual(LIBRARY.HlvForceSync(1, None), 1)
        self.assertEqual(LIBRARY.HlvGetPollingInterval(None), 1)
        self.assertEqual(LIBRARY.HlvForceSync(-1, None), 0)  # an empty set of stores
        lone_high = units([0x75, 0xD800, 0x40, 0x61])
        lone_low = units([0xDC00])
        long_text = wide("https://" + "a" * 65536 + ".example")
        # Texts that are not UTF-16 are refused; the long one is fetched and finds no service.
        for name, text, by_store in (("lone high", lone_high, 1), ("lone low", lone_low, 1), ("long", long_text, 3)):
            self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByStore(ctypes.cast(text, Text)), by_store, name)
            array, kept = text_array([text, text])
            values = (ctypes.c_int * 2)(1, 2)
            self.assertEqual(LIBRARY.HlvBootstrapConfigStoreByEmailForCSharp(ctypes.cast(text, Text), 2, array, values),
                             10, name)
            self.assertEqual(list(values), [0, 0], name)
            self.assertEqual(LIBRARY.HlvForceSync(2, array), 0, name)

    def test_update_processor_starts_and_stops_at_once(self):
        LIBRARY.HlvTeardownUpdateProcessor()
        LIBRARY.HlvSetupUpdateProcessor()
        LIBRARY.HlvSetupUpdateProcessor()
        LIBRARY.HlvTeardownUpdateProcessor()


def closed_origin():
    """An HTTPS origin on 127.0.0.1 whose port nothing listens on, so a request is refused."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return "https://127.0.0.1:%d" % probe.getsockname()[1]


def main():
    global LIBRARY
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    library, zrnctl = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="zrn-ctypes-")
    try:
        # The module reads these when it loads and when it first reaches the settings store.
        os.environ["HLV_SETTINGS_STORE"] = os.path.join(folder, "settings.db")
        os.environ["HLV_MACHINE_REGISTRY"] = os.path.join(folder, "machine.reg")
        os.environ["HLV_PRODUCTION_URL"] = os.environ["HLV_STAGING_URL"] = closed_origin()
        subprocess.run([zrnctl, "settings", "flag", "configManagerEnabled", "on"], check=True, stdout=subprocess.DEVNULL)
        LIBRARY = load(library)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(FlatCaller)
        outcome = unittest.TextTestRunner(verbosity=2).run(suite)
        return 0 if outcome.wasSuccessful() else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
