#!/usr/bin/env python3
"""Checks what the built library exports: exactly the 15 plain functions and the tools'
HlvGetStoreOutcomes, the members, virtual tables and type information of the exported
classes, and nothing else (no standard-library instantiations, no internals of the module or
of its platform layers).

Usage: check_exported_symbols.py <library>"""
import re
import subprocess
import sys

FUNCTIONS = {
    "HlvAutoDiscoveryByEmail", "HlvBootstrapConfigStoreByEmail", "HlvBootstrapConfigStoreByEmailForCSharp",
    "HlvBootstrapConfigStoreByStore", "HlvGetStoreURL", "HlvSyncAppConfigSettings", "_initialiseInterfaceObject",
    "HlvForceSync", "HlvGetLastSync", "HlvGetPollingInterval", "HlvOverridePollingInterval",
    "HlvRemoveOverridePollingInterval", "HlvSetupUpdateProcessor", "HlvTeardownUpdateProcessor",
    "_initialiseConfigManagerObject", "HlvGetStoreOutcomes",
}
NAMESPACED = ["ftu_processor_interface", "config_manager_interface", "config_store_manager", "payload",
              "CloudConfigBuilder", "CloudConfigClient", "config_requester", "PollingProcessor",
              "update_processor_interface", "IRequester"]
CLASSES = ["ZRNConfigManager::" + name for name in NAMESPACED] + ["PlatformSpecificInfoFunctions"]
# Classes with virtual operations: their virtual tables must be there for callers to derive.
POLYMORPHIC = ["ZRNConfigManager::" + name for name in
               ["config_store_manager", "CloudConfigBuilder", "CloudConfigClient", "config_requester",
                "PollingProcessor", "update_processor_interface"]] + ["PlatformSpecificInfoFunctions"]


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                         capture_output=True, text=True).stdout
    symbols = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            symbols.append(parts[2])
    return symbols


def owner(symbol):
    """The class a C++ symbol belongs to, or None."""
    match = re.match(r"(?:typeinfo name for |typeinfo for |vtable for )(.+)$", symbol)
    if match:
        return match.group(1)
    for cls in CLASSES:
        if symbol.startswith(cls + "::"):
            return cls
    return None


def main():
    symbols = exported(sys.argv[1])
    problems = []
    plain = {s for s in symbols if "::" not in s and " " not in s and "(" not in s}
    for name in sorted(FUNCTIONS - plain):
        problems.append("missing function " + name)
    for name in sorted(plain - FUNCTIONS):
        problems.append("unexpected plain symbol " + name)
    for symbol in symbols:
        if symbol in plain:
            continue
        if owner(symbol) not in CLASSES:
            problems.append("not part of the interface: " + symbol)
    for cls in CLASSES:
        if not any(owner(symbol) == cls for symbol in symbols):
            problems.append("nothing of " + cls + " exported")
    for cls in POLYMORPHIC:
        if "vtable for " + cls not in symbols:
            problems.append("no virtual table for " + cls)
    for forbidden in ("hlv::", "ZRNConfigManager::tracing", "ZRNConfigManager::exports", "tick_source", "std::"):
        for symbol in symbols:
            if owner(symbol) is None and forbidden in symbol:
                problems.append("internal symbol: " + symbol)
    for problem in problems:
        print(problem)
    print(f"{len(symbols)} symbols checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
