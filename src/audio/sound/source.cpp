/*
 * Provides streaming sources: a sine generator that computes samples as they are read, and a
 * converter that wraps another source. convert_source wraps only when channels or rate differ. The
 * converter pulls input frames through its own buffer, maps each to the output layout and
 * interpolates between the two latest mapped frames.
 */
#include "audio/sound/source.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tavu::audio {
namespace {

class SineTone : public Source {
 public:
  SineTone(float frequency, uint32_t sample_rate, uint64_t total, float amplitude)
      : frequency_(frequency), sample_rate_(sample_rate), total_(total), amplitude_(amplitude) {}

  uint16_t channels() const override { return 1; }
  uint32_t sample_rate() const override { return sample_rate_; }

  size_t read(std::span<float> out) override {
    size_t written = 0;
    // position_ counts samples across calls, so a tone read in small pieces keeps its phase; at
    // total_ it returns 0.
    for (; written < out.size() && position_ < total_; ++written, ++position_) {
      const double phase = 2.0 * std::numbers::pi * frequency_ * static_cast<double>(position_) / sample_rate_;
      out[written] = static_cast<float>(std::sin(phase)) * amplitude_;
    }
    return written;
  }

 private:
  float frequency_;
  uint32_t sample_rate_;
  uint64_t total_;
  float amplitude_;
  uint64_t position_ = 0;
};

// Maps channels (mono goes to every channel, many to one is their average, otherwise channel by
// channel with missing ones silent) and resamples by linear interpolation between input frames.
class Converter : public Source {
 public:
  Converter(std::unique_ptr<Source> input, uint16_t channels, uint32_t sample_rate)
      : input_(std::move(input)),
        channels_(channels),
        sample_rate_(sample_rate),
        step_(static_cast<double>(input_->sample_rate()) / sample_rate),
        in_buffer_(static_cast<size_t>(input_->channels()) * kInputFrames),
        previous_(channels),
        next_(channels) {
    // Two frames are read ahead so the first output can interpolate; an empty input leaves
    // has_previous_ false and read() returns 0 from the start.
    has_previous_ = read_frame(previous_);
    has_next_ = has_previous_ && read_frame(next_);
  }

  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return sample_rate_; }

  size_t read(std::span<float> out) override {
    size_t written = 0;
    while (has_previous_ && written + channels_ <= out.size()) {
      for (uint16_t c = 0; c < channels_; ++c) {
        const float from = previous_[c];
        const float to = has_next_ ? next_[c] : from;
        // position_ is the fraction from previous_ toward next_: at 0.25 between 0.2 and 0.6 the
        // sample is 0.3. After the last input frame, to equals from and the value holds.
        out[written + c] = from + static_cast<float>((to - from) * position_);
      }
      written += channels_;
      position_ += step_;
      // One input frame per whole unit of position; 96000 to 48000 (step 2) consumes two input
      // frames per output frame.
      while (position_ >= 1.0 && has_previous_) {
        position_ -= 1.0;
        std::swap(previous_, next_);
        has_previous_ = has_next_;
        has_next_ = has_previous_ && read_frame(next_);
      }
    }
    return written;
  }

 private:
  static constexpr size_t kInputFrames = 1024;

  bool read_frame(std::vector<float>& frame) {
    const uint16_t in_channels = input_->channels();
    // Refills when less than one whole input frame remains; the input writes whole frames, so
    // in_offset_ restarts at 0.
    if (in_offset_ + in_channels > in_filled_) {
      in_filled_ = input_->read(in_buffer_);
      in_offset_ = 0;
      if (in_filled_ < in_channels) return false;
    }
    const float* in = in_buffer_.data() + in_offset_;
    in_offset_ += in_channels;
    if (in_channels == 1) {
      std::fill(frame.begin(), frame.end(), in[0]);
    } else if (channels_ == 1) {
      float sum = 0.0f;
      for (uint16_t c = 0; c < in_channels; ++c) sum += in[c];
      frame[0] = sum / in_channels;
    } else {
      // Channels match by index; extra input channels are dropped and missing output channels are
      // silent.
      for (uint16_t c = 0; c < channels_; ++c) frame[c] = c < in_channels ? in[c] : 0.0f;
    }
    return true;
  }

  std::unique_ptr<Source> input_;
  uint16_t channels_;
  uint32_t sample_rate_;
  double step_;
  std::vector<float> in_buffer_;
  size_t in_filled_ = 0;
  size_t in_offset_ = 0;
  std::vector<float> previous_;
  std::vector<float> next_;
  bool has_previous_ = false;
  bool has_next_ = false;
  double position_ = 0.0;
};

}  // namespace

std::unique_ptr<Source> make_sine_tone(float frequency, uint32_t sample_rate, uint32_t duration_ms, float amplitude) {
  const uint64_t total = static_cast<uint64_t>(sample_rate) * duration_ms / 1000;
  return std::make_unique<SineTone>(frequency, sample_rate, total, amplitude);
}

std::unique_ptr<Source> convert_source(std::unique_ptr<Source> source, uint16_t channels, uint32_t sample_rate) {
  if (source->channels() == channels && source->sample_rate() == sample_rate) return source;
  return std::make_unique<Converter>(std::move(source), channels, sample_rate);
}

}  // namespace tavu::audio
