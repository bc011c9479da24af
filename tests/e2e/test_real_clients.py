"""Files made by real audio tools convert, and real audio tools read what the
tool writes. ffmpeg and sox write 24-bit files with the extensible format
(a 40-byte fmt chunk) and a fact or LIST chunk before the data."""

import json
import os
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
                frames = len(samples) // (2 * channels)
                self.assertGreater(frames, 1000)

                # The whole file: the canonical 16-bit header, then exactly
                # the samples ffmpeg makes of the same input.
                written = w.read(output_name)
                self.assertEqual(written, wav_bytes(samples, channels, rate, 16))
                expected_files[output_name] = written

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
        self.assert_files(w, expected_files)


if __name__ == "__main__":
    unittest.main()
