// The Kavor test bench: plays the FDT frame application around the DTM.
#include <windows.h>
#include <objbase.h>
#include <cstdio>

int main() {
  std::printf("Kavor test bench\n");
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::printf("[1] COM initialised in a single-threaded apartment: 0x%08lX\n", static_cast<unsigned long>(hr));
  CoUninitialize();
  return SUCCEEDED(hr) ? 0 : 1;
}
