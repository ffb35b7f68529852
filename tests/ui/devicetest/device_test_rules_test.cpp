/* The device test's rules that need no window: the probe host check, what
 * counts as an answered probe and its delay text, the loss figure, the
 * preview's placement, the level bar's fill and the test sound's reads. */

#include "device-test-audio.hpp"
#include "device-test-network.hpp"
#include "device-test-widget.hpp"

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>

namespace {

const QString kAnswered = "PING 127.0.0.1 (127.0.0.1) 1024(1052) bytes of data.\n"
			  "1032 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=32.123 ms\n"
			  "\n"
			  "--- 127.0.0.1 ping statistics ---\n"
			  "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
			  "rtt min/avg/max/mdev = 32.123/32.123/32.123/0.000 ms\n";
const QString kAllLost = "PING 127.0.0.1 (127.0.0.1) 1024(1052) bytes of data.\n"
			 "\n"
			 "--- 127.0.0.1 ping statistics ---\n"
			 "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n";

TEST(ProbeHost, OnlyPlainHostsGoToPing)
{
	for (const char *host : {"127.0.0.1", "www.example-site.com", "::1", "fe80::1", "a-b"})
		EXPECT_TRUE(ValidProbeHost(host)) << host;
	for (const char *host : {"", "-f x", "-f", "a b", "a;b", "a/b", "$(x)", "a\nb", "--help"})
		EXPECT_FALSE(ValidProbeHost(host)) << host;
}

TEST(ProbeHost, TheHostIsOneArgumentBeforeTheOptions)
{
	EXPECT_EQ(textNetwork::ProbeArguments("127.0.0.1"),
		  QStringList({"127.0.0.1", "-s", "1024", "-c", "1", "-W", "2"}));
}

TEST(ProbeOutput, AnsweredNeedsTheStatisticsLineAndAReply)
{
	EXPECT_TRUE(ProbeAnswered(kAnswered, "127.0.0.1"));
	/* iputils prints the statistics line when everything was lost too. */
	EXPECT_FALSE(ProbeAnswered(kAllLost, "127.0.0.1"));
	EXPECT_FALSE(ProbeAnswered("ping: connect: Network is unreachable\n", "127.0.0.1"));
	EXPECT_FALSE(ProbeAnswered("", "127.0.0.1"));
	/* Another host's statistics do not count. */
	EXPECT_FALSE(ProbeAnswered(kAnswered, "10.0.0.1"));
}

TEST(ProbeOutput, DelayComesFromTheReplyLine)
{
	EXPECT_EQ(ProbeDelayText(kAnswered), QString("32.123 ms\n"));
	/* A host name holding "ms" or "=" does not move the anchor. */
	const QString odd = "PING ms=x.example (10.1.1.1) 1024(1052) bytes of data.\n"
			    "1032 bytes from ms=x.example (10.1.1.1): icmp_seq=1 ttl=57 time=4.56 ms\n"
			    "\n--- ms=x.example ping statistics ---\n";
	EXPECT_EQ(ProbeDelayText(odd), QString("4.56 ms\n"));
	EXPECT_EQ(ProbeDelayText(kAllLost), QString());
}

TEST(ProbeOutput, LossIsTheTruncatedShareOfFailures)
{
	struct Row {
		int failures, probes, loss;
	};
	for (const Row &row : {Row{0, 1, 0}, Row{1, 4, 25}, Row{2, 6, 33}, Row{1, 3, 33}, Row{2, 3, 66}, Row{5, 5, 100},
			       Row{0, 0, 0}})
		EXPECT_EQ(ProbeLoss(row.failures, row.probes), row.loss) << row.failures << "/" << row.probes;
}

TEST(Preview, KeepsTheAspectAndCentres)
{
	/* A 16:9 camera in a 261x201 view: full width, centred up and down. */
	EXPECT_EQ(DeviceTestPreviewRect(261, 201, 1280, 720), QRect(0, 27, 261, 146));
	/* A 4:3 camera in a wide view: full height, centred across. */
	EXPECT_EQ(DeviceTestPreviewRect(400, 100, 640, 480), QRect(134, 0, 133, 100));
	/* A source without a size yet counts as 1x1. */
	QRect none = DeviceTestPreviewRect(261, 201, 0, 0);
	EXPECT_EQ(none.size(), QSize(201, 201));
	EXPECT_EQ(none.topLeft(), QPoint(30, 0));
}

TEST(LevelBar, FillFollowsTheMeter)
{
	EXPECT_FLOAT_EQ(DeviceTest_widgit::LevelOf(-20.0f, -10.0f), 0.85f);
	EXPECT_EQ(RenderArea::FilledWidth(211, DeviceTest_widgit::LevelOf(-20.0f, -10.0f)), 178);
	EXPECT_FLOAT_EQ(DeviceTest_widgit::LevelOf(0.0f, 0.0f), 1.0f);
	/* Digital silence: an empty bar, never a negative one. */
	EXPECT_EQ(RenderArea::FilledWidth(211, DeviceTest_widgit::LevelOf(-INFINITY, -INFINITY)), 0);
	EXPECT_EQ(RenderArea::FilledWidth(211, 3.0), 210);
}

TEST(TestSound, ReadsTheRestThenNothing)
{
	Generator sound(QAudioFormat(), 0, 0, nullptr, QString());
	sound.buffer = QByteArray(5000, 'x');
	sound.position = 4000;
	sound.start();
	char data[4096];
	EXPECT_EQ(sound.readData(data, sizeof(data)), 1000);
	EXPECT_EQ(sound.readData(data, sizeof(data)), 0);
	EXPECT_EQ(sound.writeData(data, 10), 0);
}

QAudioFormat Pcm(int rate, int channels, int bits, QAudioFormat::SampleType type)
{
	QAudioFormat format;
	format.setSampleRate(rate);
	format.setChannelCount(channels);
	format.setSampleSize(bits);
	format.setCodec("audio/pcm");
	format.setByteOrder(QAudioFormat::LittleEndian);
	format.setSampleType(type);
	return format;
}

TEST(TestSound, GeneratedToneIsASineInTheFormat)
{
	/* 1000 Hz at 16 kHz: 16 frames a period, the crest at frame 4. */
	Generator sound(QAudioFormat(), 0, 0, nullptr, QString());
	sound.position = 7;
	sound.generateData(Pcm(16000, 2, 16, QAudioFormat::SignedInt), 10000, 1000);
	ASSERT_EQ(sound.buffer.size(), 160 * 2 * 2);
	EXPECT_EQ(sound.position, 0);
	auto sample = [&](int frame, int channel) {
		return qFromLittleEndian<qint16>(sound.buffer.constData() + (frame * 2 + channel) * 2);
	};
	EXPECT_EQ(sample(0, 0), 0);
	EXPECT_EQ(sample(4, 0), 32767);
	EXPECT_EQ(sample(4, 1), 32767);
	EXPECT_EQ(sample(12, 1), -32767);

	/* Unsigned 8-bit: silence is the middle value. */
	sound.generateData(Pcm(8000, 1, 8, QAudioFormat::UnSignedInt), 1000, 2000);
	ASSERT_EQ(sound.buffer.size(), 8);
	EXPECT_EQ(quint8(sound.buffer[0]), 127);
	EXPECT_EQ(quint8(sound.buffer[1]), 255);
	EXPECT_EQ(quint8(sound.buffer[3]), 0);
}

TEST(RecordedInput, LevelIsTheLoudestSampleOfTheBlock)
{
	struct Row {
		QAudioFormat format;
		QByteArray block;
		double level;
	};
	auto int16 = [](std::initializer_list<qint16> v) {
		QByteArray b;
		for (qint16 s : v) {
			char le[2];
			qToLittleEndian(s, le);
			b.append(le, 2);
		}
		return b;
	};
	const Row rows[] = {
		{Pcm(8000, 1, 16, QAudioFormat::SignedInt), int16({0, 1000, -16384, 200}), 16384.0 / 32767},
		{Pcm(8000, 1, 16, QAudioFormat::SignedInt), int16({0, 0}), 0.0},
		{Pcm(8000, 1, 8, QAudioFormat::UnSignedInt), QByteArray("\x80\xc0\x70", 3), 64.0 / 128},
	};
	for (const Row &row : rows) {
		AudioInfo info(row.format, nullptr);
		int updates = 0;
		QObject::connect(&info, &AudioInfo::update, [&]() { updates++; });
		info.start();
		EXPECT_EQ(info.write(row.block), row.block.size());
		EXPECT_NEAR(info.level(), row.level, 1e-6);
		EXPECT_EQ(updates, 1);
		char none[4];
		EXPECT_EQ(info.read(none, sizeof(none)), -1);
	}
}

} // namespace
