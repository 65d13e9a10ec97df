// The leak checker of the sanitizer builds reads this at start. fontconfig, which Qt draws text with,
// keeps its font cache until the process ends and never gives it back.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}
