// Compiled against the installed headers with the platform's linux/ and
// local/ folders taken away: the facade and the seam's registry must need
// neither the Linux defaults nor the local stand-ins.
#include LUMORA_HEADER

#include <future>

#if defined(LUMORA_FACADE)
std::future<lumora::platform::TrackingAuthorizationStatus> ask() {
  return lumora::Lumora::promptTrackingAuthorization();
}
#else
std::shared_ptr<lumora::platform::Device> device() {
  return lumora::platform::Platform::device();
}
#endif
