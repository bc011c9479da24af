"""Streams written to a pipe by writers that cannot go back to fill in their
sizes, and that append something after the samples instead: GStreamer's
`wavenc` a LIST/INFO chunk, soundstretch a copy of its header. Neither is
samples: converted, they would end the output in a click of noise.

The writers run on this host; the tool (through WAV16_RUNNER too) converts
what they wrote. A writer that is not installed skips its test, saying so."""

import json
import os
import shlex
import shutil
import struct
import subprocess
import unittest

from wav16_harness import ToolTestCase, Workdir, out, run, wav_bytes

TOOL_TIMEOUT = 60
GST_PIPELINE = ("gst-launch-1.0 -q audiotestsrc num-buffers=10 wave=silence"
                " ! audio/x-raw,format=S24LE,rate=48000,channels=2 ! wavenc ! fdsink fd=1")
# audiotestsrc's buffers hold 1024 frames each.
GST_FRAMES = 10 * 1024


def tool(argv, **kwargs):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=TOOL_TIMEOUT, **kwargs).stdout


def shell(line):
    """Runs `line` in bash, its error stream dropped: a streaming writer
    complains there that it cannot seek back, and GStreamer's then exits 1
    although the stream it wrote is whole (what it wrote is checked)."""
    subprocess.run(["bash", "-c", line], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=TOOL_TIMEOUT)


def missing_gstreamer_elements():
    if shutil.which("gst-launch-1.0") is None or shutil.which("gst-inspect-1.0") is None:
        return "gst-launch-1.0 is not installed (Debian gstreamer1.0-tools)"
    for element, package in (("audiotestsrc", "gstreamer1.0-plugins-base"), ("wavenc", "gstreamer1.0-plugins-good")):
        if subprocess.run(["gst-inspect-1.0", element], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=TOOL_TIMEOUT).returncode != 0:
            return "GStreamer's %s element is not installed (Debian %s)" % (element, package)
    return None


def data_chunk(data):
    """Where the first data chunk's body starts, and its size field."""
    at = data.index(b"data")
    return at + 8, struct.unpack_from("<I", data, at + 4)[0]


def top_two_bytes(samples):
    return b"".join(samples[i + 1:i + 3] for i in range(0, len(samples) - 2, 3))


def probed_frames(path):
    """The frame count ffprobe reads in the header of `path`."""
    probe = json.loads(tool(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                             "stream=codec_name,duration_ts", "-of", "json", path]))["streams"][0]
    return probe["codec_name"], probe["duration_ts"]


class StreamedWritersTest(ToolTestCase):

    def test_gstreamer_stream_to_a_pipe(self):
        """Silence in, silence out: exactly the 10240 frames, without the
        LIST chunk wavenc appends."""
        reason = missing_gstreamer_elements()
        if reason:
            self.skipTest(reason)
        w = Workdir(self)
        shell(GST_PIPELINE + " | cat > " + shlex.quote(os.fsdecode(w.join("gst.wav"))))
        written = w.read("gst.wav")
        # What the writer left, or this test would not show what it claims
        # to: a placeholder size past the end, silence, a LIST chunk.
        data_at, size_field = data_chunk(written)
        self.assertEqual(size_field, 0x7FFF0000)
        trailer = b"LIST" + struct.pack("<I", 4) + b"INFO"
        self.assertEqual(written[-len(trailer):], trailer)
        self.assertEqual(written[data_at:-len(trailer)], bytes(6 * GST_FRAMES))

        self.assert_run(run(["gst.wav"], w.path), out(("converted", "gst.wav"), "all_done"))
        expected = wav_bytes(bytes(4 * GST_FRAMES), 2, 48000, 16)
        self.assertEqual(w.read("gst_16.wav"), expected)
        self.assert_files(w, {"gst.wav": written, "gst_16.wav": expected})
        self.assertEqual(probed_frames(w.join("gst_16.wav")), ("pcm_s16le", GST_FRAMES))

    def test_soundstretch_to_standard_output(self):
        """soundstretch writes a copy of its header after the samples: the
        output holds the samples the copy counts, exactly as ffmpeg converts
        the stream without the copy."""
        if shutil.which("soundstretch") is None:
            self.skipTest("soundstretch is not installed (Debian soundstretch)")
        w = Workdir(self)
        source = os.fsdecode(w.join("source.wav"))
        tool(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
              "aevalsrc=exprs='0.7*sin(2*PI*440*t)+0.2*(random(0)-0.5)|-0.6*sin(2*PI*331*t)+0.3*(random(1)-0.5)'"
              ":s=48000:d=0.1", "-c:a", "pcm_s24le", source])
        shell("soundstretch %s stdout -tempo=0 | cat > %s"
              % (shlex.quote(source), shlex.quote(os.fsdecode(w.join("stretched.wav")))))
        os.remove(source)
        written = w.read("stretched.wav")
        # What the writer left: size 0, then after the samples its header
        # again, whose data size counts the samples.
        data_at, size_field = data_chunk(written)
        self.assertEqual(size_field, 0)
        copy = written[-data_at:]
        self.assertEqual((copy[:4], copy[8:12], copy[-8:-4]), (b"RIFF", b"WAVE", b"data"))
        (sample_bytes,) = struct.unpack("<I", copy[-4:])
        self.assertEqual(data_at + sample_bytes + len(copy), len(written))
        self.assertGreater(sample_bytes // 6, 1000)
        samples = written[data_at:data_at + sample_bytes]
        # ffmpeg reads the stream without the copy to the same samples.
        w.write("without_copy.wav", written[:data_at + sample_bytes])
        ffmpeg_samples = tool(["ffmpeg", "-v", "error", "-nostdin", "-i", w.join("without_copy.wav"),
                               "-c:a", "pcm_s16le", "-f", "s16le", "-"])
        os.remove(w.join("without_copy.wav"))
        self.assertEqual(ffmpeg_samples, top_two_bytes(samples))

        self.assert_run(run(["stretched.wav"], w.path), out(("converted", "stretched.wav"), "all_done"))
        expected = wav_bytes(top_two_bytes(samples), 2, 48000, 16)
        self.assertEqual(w.read("stretched_16.wav"), expected)
        self.assert_files(w, {"stretched.wav": written, "stretched_16.wav": expected})
        self.assertEqual(probed_frames(w.join("stretched_16.wav")), ("pcm_s16le", sample_bytes // 6))


if __name__ == "__main__":
    unittest.main()
