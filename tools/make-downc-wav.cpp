// Writes the completion chime DownC.wav: a RIFF WAVE file, PCM, 2 channels, 44100 samples per
// second, 16 bits per sample, 158304 bytes of samples (39576 frames, about 0.9 s), 158348
// bytes in all. The chime is two soft bell tones, the second a fifth above the first, each
// with a few decaying overtones; the left and right channels differ slightly in level.
// Deterministic: running it again gives the same bytes.
//
// Usage: make-downc-wav OUTPUT.wav

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t SampleRate = 44100;
constexpr std::uint16_t Channels = 2;
constexpr std::uint16_t BitsPerSample = 16;
constexpr std::uint32_t DataBytes = 158304;
constexpr std::uint32_t Frames = DataBytes / (Channels * BitsPerSample / 8);

void PutU32(std::vector<unsigned char> &AOut, std::uint32_t AValue) {
  for (int I = 0; I < 4; ++I) AOut.push_back(static_cast<unsigned char>(AValue >> (8 * I)));
}
void PutU16(std::vector<unsigned char> &AOut, std::uint16_t AValue) {
  AOut.push_back(static_cast<unsigned char>(AValue));
  AOut.push_back(static_cast<unsigned char>(AValue >> 8));
}
void PutTag(std::vector<unsigned char> &AOut, const char *ATag) {
  for (int I = 0; I < 4; ++I) AOut.push_back(static_cast<unsigned char>(ATag[I]));
}

// One bell strike at AStart seconds: a fundamental and two overtones, each decaying.
double Bell(double ATime, double AStart, double AFrequency) {
  const double T = ATime - AStart;
  if (T < 0) return 0;
  const double Pi = 3.14159265358979323846;
  const double Attack = T < 0.004 ? T / 0.004 : 1.0;
  const double Partials[][3] = {
      // frequency factor, level, decay per second
      {1.0, 1.00, 4.0},
      {2.0, 0.35, 7.0},
      {3.01, 0.15, 11.0},
  };
  double Sum = 0;
  for (const auto &P : Partials) Sum += P[1] * std::exp(-P[2] * T) * std::sin(2 * Pi * AFrequency * P[0] * T);
  return Attack * Sum;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
    return 2;
  }
  std::vector<unsigned char> Out;
  Out.reserve(44 + DataBytes);
  PutTag(Out, "RIFF");
  PutU32(Out, 36 + DataBytes);
  PutTag(Out, "WAVE");
  PutTag(Out, "fmt ");
  PutU32(Out, 16);
  PutU16(Out, 1);  // PCM
  PutU16(Out, Channels);
  PutU32(Out, SampleRate);
  PutU32(Out, SampleRate * Channels * BitsPerSample / 8);
  PutU16(Out, Channels * BitsPerSample / 8);
  PutU16(Out, BitsPerSample);
  PutTag(Out, "data");
  PutU32(Out, DataBytes);

  const double Duration = static_cast<double>(Frames) / SampleRate;
  for (std::uint32_t I = 0; I < Frames; ++I) {
    const double T = static_cast<double>(I) / SampleRate;
    double V = 0.55 * Bell(T, 0.0, 880.0) + 0.5 * Bell(T, 0.16, 1318.5);
    // Fade out over the last 60 ms so the sound ends without a click.
    const double Left = Duration - T;
    if (Left < 0.06) V *= Left / 0.06;
    const double Levels[2] = {0.42, 0.38};
    for (double Level : Levels) {
      const long S = std::lround(V * Level * 32767.0);
      PutU16(Out, static_cast<std::uint16_t>(static_cast<std::int16_t>(S > 32767 ? 32767 : (S < -32768 ? -32768 : S))));
    }
  }

  std::ofstream File(argv[1], std::ios::binary | std::ios::trunc);
  File.write(reinterpret_cast<const char *>(Out.data()), static_cast<std::streamsize>(Out.size()));
  File.close();
  if (!File) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
