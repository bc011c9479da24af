"""Files made by real audio tools convert, and real audio tools read what the
tool writes. ffmpeg and sox write 24-bit files with the extensible format
(a 40-byte fmt chunk) and a fact or LIST chunk before the data. Long and
streamed recordings come as RF64 files, or with sizes their writers could not
fill in."""

import json
import os
import shlex
import struct
import subprocess
import unittest

from wav16_harness import ToolTestCase, Workdir, out, run, wav_bytes

TOOL_TIMEOUT = 60

# (file name, channels, rate, the command that writes it; {out} is its path)
SOURCES = [
    ("ffmpeg_mono.wav", 1, 48000,
     ["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
      "aevalsrc=exprs='0.8*sin(2*PI*440*t)+0.15*(random(0)-0.5)':s=48000:d=0.25",
      "-c:a", "pcm_s24le", "{out}"]),
    ("ffmpeg_stereo.wav", 2, 44100,
     ["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
      "aevalsrc=exprs='0.7*sin(2*PI*440*t)+0.2*(random(0)-0.5)|-0.6*sin(2*PI*331*t)+0.3*(random(1)-0.5)'"
      ":s=44100:d=0.25",
      "-c:a", "pcm_s24le", "{out}"]),
    ("sox_mono.wav", 1, 22050,
     ["sox", "-V1", "-n", "-b", "24", "-r", "22050", "-c", "1", "{out}",
      "synth", "0.3", "whitenoise", "vol", "0.9"]),
    ("sox_stereo.wav", 2, 96000,
     ["sox", "-V1", "-n", "-b", "24", "-r", "96000", "-c", "2", "{out}",
      "synth", "0.1", "sine", "300", "whitenoise", "vol", "0.9"]),
]


# Recordings of one stereo 48 kHz source made the way long and streamed
# recordings are written: (file name, shell command; {src} is the source,
# {out} the file to write, {raw} the source's samples as raw s24le).
RAW = "ffmpeg -v error -nostdin -i {src} -f s24le -"
FLAC_RAW = "--force-raw-format --endian=little --sign=signed --channels=2 --bps=24 --sample-rate=48000"
LONG_AND_STREAMED = [
    # RF64: ds64 first, 0xFFFFFFFF in the 32-bit sizes.
    ("ffmpeg_rf64.wav", "ffmpeg -v error -nostdin -i {src} -c:a pcm_s24le -rf64 always {out}"),
    ("flac_rf64.wav", "flac -s -o {out}.flac {src} && flac -s -d --force-rf64-format -o {out} {out}.flac"
                      " && rm {out}.flac"),
    ("libsndfile_rf64.wav", "sndfile-convert -pcm24 {src} {out}.rf64 && mv {out}.rf64 {out}"),
    # A stream of unknown length decoded to a pipe: data size 0.
    ("flac_pipe.wav", RAW + " | flac -s " + FLAC_RAW + " -c - | flac -s -d -c - > {out}"),
    # Written to a pipe: 0xFFFFFFFF (ffmpeg), 0x7FFFEFFC (sox).
    ("ffmpeg_pipe.wav", "ffmpeg -v error -nostdin -i {src} -c:a pcm_s24le -f wav - | cat > {out}"),
    ("sox_pipe.wav", RAW + " | sox -V1 -t raw -r 48000 -e signed -b 24 -c 2 - -t wav - | cat > {out}"),
]
# What each writer left in the data size field; otherwise the test would not
# show what it claims to.
DATA_SIZE_FIELDS = {"ffmpeg_rf64.wav": 0xFFFFFFFF, "flac_rf64.wav": 0xFFFFFFFF,
                    "libsndfile_rf64.wav": 0xFFFFFFFF, "flac_pipe.wav": 0, "ffmpeg_pipe.wav": 0xFFFFFFFF,
                    "sox_pipe.wav": 0x7FFFEFFC}


def data_size_field(data):
    at = data.index(b"data")
    return struct.unpack_from("<I", data, at + 4)[0]


def tool(argv, **kwargs):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=TOOL_TIMEOUT, **kwargs).stdout


def ffmpeg_s16(path):
    """ffmpeg's own conversion of `path` to 16-bit samples, raw."""
    return tool(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-c:a", "pcm_s16le",
                 "-f", "s16le", "-"])


class RealClientsTest(ToolTestCase):

    def test_ffmpeg_and_sox_files(self):
        w = Workdir(self)
        for name, _, _, argv in SOURCES:
            tool([a.replace("{out}", os.fsdecode(w.join(name))) for a in argv])
            # Otherwise this test would not show what it claims to.
            self.assertEqual(w.read(name)[20:22], b"\xfe\xff", name + " is not extensible")

        names = [name for name, _, _, _ in SOURCES]
        self.assert_run(run(names, w.path),
                        out(*[("converted", name) for name in names], "all_done"))
        expected_files = {name: w.read(name) for name in names}

        for name, channels, rate, _ in SOURCES:
            with self.subTest(name=name):
                output_name = name[:-4] + "_16.wav"
                output = w.join(output_name)
                samples = ffmpeg_s16(w.join(name))
                self.assertGreater(len(samples) // (2 * channels), 1000)

                # The whole file: the canonical 16-bit header, then exactly
                # the samples ffmpeg makes of the same input.
                written = w.read(output_name)
                self.assertEqual(written, wav_bytes(samples, channels, rate, 16))
                expected_files[output_name] = written

                self.assert_clients_read(output, samples, channels, rate)
        self.assert_files(w, expected_files)

    def assert_clients_read(self, output, samples, channels, rate):
        """ffmpeg, ffprobe and sox read `output` as 16-bit PCM holding
        exactly `samples`."""
        frames = len(samples) // (2 * channels)
        self.assertEqual(ffmpeg_s16(output), samples)
        probe = json.loads(tool([
            "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
            "stream=codec_name,channels,sample_rate,bits_per_sample,duration_ts",
            "-of", "json", output]))["streams"][0]
        self.assertEqual(probe, {
            "codec_name": "pcm_s16le", "channels": channels, "sample_rate": str(rate),
            "bits_per_sample": 16, "duration_ts": frames})

        info = [tool(["sox", "--i", option, output]).decode().strip()
                for option in ("-b", "-c", "-r", "-s", "-e")]
        self.assertEqual(info, ["16", str(channels), str(rate), str(frames),
                                "Signed Integer PCM"])

    def test_long_and_streamed_recordings(self):
        """RF64 files and files whose sizes were left unfilled convert whole,
        as ffmpeg converts them; a last frame cut short is left out."""
        w = Workdir(self)
        source = w.join("source.wav")
        tool(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
              "aevalsrc=exprs='0.7*sin(2*PI*440*t)+0.2*(random(0)-0.5)|-0.6*sin(2*PI*331*t)+0.3*(random(1)-0.5)'"
              ":s=48000:d=0.25", "-c:a", "pcm_s24le", source])
        samples = ffmpeg_s16(source)
        for name, command in LONG_AND_STREAMED:
            line = command.format(src=shlex.quote(os.fsdecode(source)),
                                  out=shlex.quote(os.fsdecode(w.join(name))))
            tool(["bash", "-c", "set -euo pipefail; " + line])
            written = w.read(name)
            self.assertEqual(data_size_field(written), DATA_SIZE_FIELDS[name], name)
            if name.endswith("_rf64.wav"):
                self.assertEqual(written[:4], b"RF64", name)
            # ffmpeg itself makes the same samples of each.
            self.assertEqual(ffmpeg_s16(w.join(name)), samples, name)
        # A recording stopped in the middle of writing a frame.
        whole = w.read("source.wav")
        w.write("cut_frame.wav", whole[:-4])
        os.remove(source)

        names = [name for name, _ in LONG_AND_STREAMED] + ["cut_frame.wav"]
        self.assert_run(run(names, w.path),
                        out(*[("converted", name) for name in names], "all_done"))
        expected_files = {name: w.read(name) for name in names}
        for name in names:
            with self.subTest(name=name):
                output_name = name[:-4] + "_16.wav"
                expected_samples = samples[:-4] if name == "cut_frame.wav" else samples
                written = w.read(output_name)
                self.assertEqual(written, wav_bytes(expected_samples, 2, 48000, 16))
                expected_files[output_name] = written
                self.assert_clients_read(w.join(output_name), expected_samples, 2, 48000)
        self.assert_files(w, expected_files)


if __name__ == "__main__":
    unittest.main()
