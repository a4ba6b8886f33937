// A .NET caller of the module, compiled with the README's C# program for its DllImport
// declarations (the class ConfigManager, taken from the README at build time) and run by
// dotnet_caller.sh against the local service: a user's first-time set-up and steady state,
// in order.
//
// Usage: mono dotnet_caller.exe ZRNCTL
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Text;
using System.Text.RegularExpressions;

static class DotnetCaller {
  const string Email = "ada@example.org";
  // The stores of example.org in the story, in the normalised form discovery reports.
  const string Alpha = "https://alpha.example.org:443";  // claims the app settings
  const string Beta = "https://beta.example.org:443";
  // Not listed for the domain, and claims the app settings too.
  const string Gamma = "https://gamma.example.org:443";

  static int failures = 0;

  static void Expect<T>(string what, T expected, T actual) {
    if (EqualityComparer<T>.Default.Equals(expected, actual)) return;
    Console.Error.WriteLine("failed: {0}: expected {1}, got {2}", what, expected, actual);
    ++failures;
  }

  static void ExpectValues(string what, int[] expected, int[] actual) {
    Expect(what, string.Join(",", expected), string.Join(",", actual));
  }

  static void SetFeatureFlag(string zrnctl, bool on) {
    var start = new ProcessStartInfo(zrnctl, "settings flag configManagerEnabled " + (on ? "on" : "off"));
    start.UseShellExecute = false;
    start.RedirectStandardOutput = true;
    using (var process = Process.Start(start)) {
      process.StandardOutput.ReadToEnd();
      process.WaitForExit();
      Expect("zrnctl settings flag", 0, process.ExitCode);
    }
  }

  // The code, the URL and the message of HlvGetStoreURL with buffers of the given capacity.
  static string StoreUrl(int capacity) {
    var url = new StringBuilder(capacity);
    var message = new StringBuilder(capacity);
    int code = ConfigManager.HlvGetStoreURL(url, url.Capacity, message, message.Capacity);
    return code + " [" + url + "] [" + message + "]";
  }

  static int Main(string[] arguments) {
    if (arguments.Length != 1) {
      Console.Error.WriteLine("usage: mono dotnet_caller.exe ZRNCTL");
      return 2;
    }
    string zrnctl = arguments[0];

    // Feature flag off: nothing is fetched, and each value comes back as given, every
    // occurrence of a URL with the value of its last one.
    int[] values = {5, 6, 7};
    Expect("e-mail bootstrap with the flag off",
           8, ConfigManager.HlvBootstrapConfigStoreByEmailForCSharp(Email, 3, new[] {Alpha, Beta, Alpha}, values));
    ExpectValues("values with the flag off", new[] {7, 6, 7}, values);
    SetFeatureFlag(zrnctl, true);
    Expect("store URL before any bootstrap", "10 [] []", StoreUrl(256));

    // First-time set-up: one value per store, 1 for the claimant.
    values = new[] {0, 0};
    Expect("e-mail bootstrap", 0, ConfigManager.HlvBootstrapConfigStoreByEmailForCSharp(Email, 2, new[] {Beta, Alpha}, values));
    ExpectValues("values of the e-mail bootstrap", new[] {0, 1}, values);
    Expect("store URL after the bootstrap", "0 [" + Alpha + "] []", StoreUrl(256));
    Expect("store URL into a buffer too small for it", "1 [] []", StoreUrl(Alpha.Length));
    Expect("bootstrap of a store that does not claim the app settings", 10, ConfigManager.HlvBootstrapConfigStoreByStore(Beta));

    var lastSync = new StringBuilder(16);
    Expect("last sync", 0, ConfigManager.HlvGetLastSync(lastSync, lastSync.Capacity));
    Expect("last sync as YYYYMMDDTHHMMSS " + lastSync, true, Regex.IsMatch(lastSync.ToString(), @"^\d{8}T\d{6}$"));
    lastSync = new StringBuilder(15);
    Expect("last sync into 15 units", 1, ConfigManager.HlvGetLastSync(lastSync, lastSync.Capacity));
    Expect("last sync into 15 units leaves", "", lastSync.ToString());

    // The override travels as a 64-bit long: beyond 32 bits it is refused, not truncated.
    int interval;
    Expect("polling interval", 0, ConfigManager.HlvGetPollingInterval(out interval));
    Expect("the interval of the last store fetched (beta: 24 h)", 24 * 3600 * 1000, interval);
    Expect("override", 0, ConfigManager.HlvOverridePollingInterval(60000L));
    ConfigManager.HlvGetPollingInterval(out interval);
    Expect("overridden polling interval", 60000, interval);
    Expect("override beyond 32 bits", 1, ConfigManager.HlvOverridePollingInterval(5000000000L));
    ConfigManager.HlvGetPollingInterval(out interval);
    Expect("polling interval after a refused override", 60000, interval);

    // A second claimant is refused, and from then on the store URL reports the conflict;
    // a forced sync of the stores of the domain keeps the one claimant.
    Expect("bootstrap of a second claimant", 12, ConfigManager.HlvBootstrapConfigStoreByStore(Gamma));
    Expect("store URL with two claimants",
           "12 [] [Multiple stores are attempting to configure your app settings. Applying default settings.]",
           StoreUrl(256));
    Expect("forced sync with two claimants", 12, ConfigManager.HlvForceSync(3, new[] {Alpha, Beta, Gamma}));
    Expect("forced sync of the stores of the domain", 0, ConfigManager.HlvForceSync(2, new[] {Alpha, Beta}));

    if (failures == 0) Console.WriteLine("dotnet caller: every call gave what it should");
    return failures == 0 ? 0 : 1;
  }
}
