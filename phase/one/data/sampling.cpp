/*
 * Decides, one examinee at a time, which records join a random sample of fixed size.
 * SubjectSampler holds the generator state and the counts read and taken; each take() changes
 * them, so it must be called exactly once per record, in file order.
 */
#include "one/data/sampling.h"

namespace kvq::p1 {

namespace {

constexpr std::int32_t kModulus = 1 << 21;

// The low 32 bits of a value, as a two's-complement integer.
std::int32_t wrap32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

std::int32_t initial_seed(std::int32_t ise) {
  return wrap32(2u * static_cast<std::uint32_t>(ise) + 1048593u);
}

std::int32_t next_seed(std::int32_t s) {
  // For s = 200000000 the product 2600000000 wraps to -1694967296, whose remainder -468480 is
  // carried up to 1628672. The wrap removes 2^32, a multiple of 2^21, so this equals the unwrapped
  // remainder.
  const std::int32_t product = wrap32(13u * static_cast<std::uint32_t>(s));
  std::int32_t r = product % kModulus;  // takes the sign of the product
  if (r < 0) r += kModulus;
  return r;
}

float seed_uniform(std::int32_t s) { return static_cast<float>(s) * (1.0f / kModulus); }

float sampling_level(std::int32_t sample_size, std::int32_t subject_count) {
  if (subject_count <= 0) return 1.0f;
  return static_cast<float>(sample_size) / static_cast<float>(subject_count);
}

SubjectSampler::SubjectSampler(std::int32_t sample_size, std::int32_t subject_count,
                               std::int32_t seed)
    : sample_size_(sample_size),
      subject_count_(subject_count),
      level_(sampling_level(sample_size, subject_count)),
      seed_(seed) {}

bool SubjectSampler::take() {
  ++read_;
  const std::int64_t left = subject_count_ + 1 - read_;  // not yet read, this one included
  bool taken;
  if (written_ >= sample_size_) {
    taken = false;
  } else if (left <= sample_size_ - written_) {
    taken = true;
  } else {
    seed_ = next_seed(seed_);
    taken = seed_uniform(seed_) <= level_;
  }
  if (taken) ++written_;
  return taken;
}

}  // namespace kvq::p1
