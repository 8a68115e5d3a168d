// The texts as the user must see them, as code page 936 bytes written out by hand,
// so that the tests do not take the program's own strings as their measure.
#pragma once
#include <gtest/gtest.h>
#include <iconv.h>
#include <string>

// UTF-16 text encoded in code page 936, as a Chinese Windows' ANSI entry points
// would hold it; a character that code page cannot spell comes out as "?".
inline std::string Cp936(const std::u16string &text)
{
    iconv_t convert = iconv_open("CP936", "UTF-16LE");
    std::string out;
    for (char16_t c : text) {
        char in[2] = {char(c & 0xFF), char(c >> 8)};
        char encoded[8];
        char *from = in, *to = encoded;
        size_t inLeft = 2, outLeft = sizeof encoded;
        if (iconv(convert, &from, &inLeft, &to, &outLeft) == size_t(-1))
            out += '?';
        else
            out.append(encoded, to);
    }
    iconv_close(convert);
    return out;
}

// Code page 936 bytes as the characters they spell (UTF-8), for a failure message.
inline std::string Characters(const std::string &cp936)
{
    iconv_t convert = iconv_open("UTF-8", "CP936");
    std::string out(cp936.size() * 3 + 1, '\0');
    char *from = const_cast<char *>(cp936.data()), *to = &out[0];
    size_t inLeft = cp936.size(), outLeft = out.size();
    iconv(convert, &from, &inLeft, &to, &outLeft);
    iconv_close(convert);
    out.resize(out.size() - outLeft);
    return out;
}

// A text the program showed, held to the code page 936 bytes it must be. On a
// difference both are shown as characters, with the character where they part.
inline testing::AssertionResult ShowsText(const std::u16string &shown, const std::string &expected)
{
    std::string got = Cp936(shown);
    if (got == expected)
        return testing::AssertionSuccess();
    std::string wanted = Characters(expected), seen = Characters(got);
    size_t at = 0;
    while (at < wanted.size() && at < seen.size() && wanted[at] == seen[at])
        ++at;
    while (at > 0 && (wanted[at] & 0xC0) == 0x80)  // back to the start of that character
        --at;
    size_t character = 0;
    for (size_t i = 0; i < at; ++i)
        character += (wanted[i] & 0xC0) != 0x80;
    // At most twelve characters from there.
    auto from = [at](const std::string &text) {
        size_t end = at;
        for (int characters = 0; end < text.size() && characters <= 12; ++end)
            characters += (text[end] & 0xC0) != 0x80;
        while (end < text.size() && (text[end] & 0xC0) == 0x80)
            ++end;
        return text.substr(at, end - at);
    };
    return testing::AssertionFailure() << "the text differs from its character " << character + 1
                                       << " on:\n  expected: " << from(wanted) << "\n  shown:    " << from(seen)
                                       << "\nwhole, expected:\n" << wanted << "\nshown:\n" << seen;
}

inline std::string Bytes(const char *hex)
{
    std::string bytes;
    for (const char *p = hex; p[0] && p[1]; p += 2) {
        auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        bytes += char(nibble(p[0]) * 16 + nibble(p[1]));
    }
    return bytes;
}

// Every message box's caption.
const std::string ExpectedCaption = "Quarvent v1.2";
// 请选择一个分辨率为 %d * %d 的JPG格式图片。　　　　　\r\n\r\n不选择任何文件，则还原默认界面。\r\n设置完毕会立即进行预览
const std::string ExpectedAnnouncementFormat = Bytes(
    "c7ebd1a1d4f1d2bbb8f6b7d6b1e6c2caceaa202564202a20256420b5c44a5047b8f1cabdcdbcc6aca1a3a1a1a1a1"
    "a1a1a1a1a1a10d0a0d0ab2bbd1a1d4f1c8cebacecec4bcfea3acd4f2bbb9d4adc4acc8cfbde7c3e6a1a30d0ac9e8"
    "d6c3cdeab1cfbbe1c1a2bcb4bdf8d0d0d4a4c0c0");
// 对不起，你选择的文件过大。将不会显示。
const std::string ExpectedSizeWarning =
    Bytes("b6d4b2bbc6f0a3acc4e3d1a1d4f1b5c4cec4bcfeb9fdb4f3a1a3bdabb2bbbbe1cfd4cabea1a3");
// 想去我的网站看看吗？不去就点否吧，看看更改的效果。　　\r\n\r\nMerisko制作　2009年10月14日
const std::string ExpectedClosingQuestion = Bytes(
    "cfebc8a5ced2b5c4cdf8d5bebfb4bfb4c2f0a3bfb2bbc8a5becdb5e3b7f1b0c9a3acbfb4bfb4b8fcb8c4b5c4d0a7"
    "b9fba1a3a1a1a1a10d0a0d0a4d657269736b6fd6c6d7f7a1a132303039c4ea3130d4c23134c8d5");
// 设置失败，登录界面没有更改。
const std::string ExpectedFailure = Bytes("c9e8d6c3caa7b0dca3acb5c7c2bcbde7c3e6c3bbd3d0b8fcb8c4a1a3");
// 设置失败，登录界面也未能完全恢复原样，但原有的图片都没有丢失。\r\n
// 请再运行一次本程序：选择图片即重新设置，不选择任何文件则还原默认界面。
const std::string ExpectedUndoFailed = Bytes(
    "c9e8d6c3caa7b0dca3acb5c7c2bcbde7c3e6d2b2ceb4c4dccdeac8abbbd6b8b4d4add1f9a3acb5abd4add3d0b5c4cdbcc6acb6bcc3bbd3"
    "d0b6aacaa7a1a30d0ac7ebd4d9d4cbd0d0d2bbb4ceb1beb3ccd0f2a3bad1a1d4f1cdbcc6acbcb4d6d8d0c2c9e8d6c3a3acb2bbd1a1d4f1"
    "c8cebacecec4bcfed4f2bbb9d4adc4acc8cfbde7c3e6a1a3");
// backgrounds 文件夹中为特定屏幕尺寸准备的图片多于 32 张。
const std::string ExpectedTooManyPictures = Bytes(
    "6261636b67726f756e647320cec4bcfebcd0d6d0ceaaccd8b6a8c6c1c4bbb3dfb4e7d7bcb1b8b5c4cdbcc6acb6e0d3da20333220d5c5a1a3");
// 未能以你自己的权限打开网页。请在浏览器中打开以下网址：
const std::string ExpectedSiteNotOpened = Bytes(
    "ceb4c4dcd2d4c4e3d7d4bcbab5c4c8a8cfdeb4f2bfaacdf8d2b3a1a3c7ebd4dae4afc0c0c6f7d6d0b4f2bfaad2d4cfc2cdf8d6b7a3ba");
// 本程序只适用于 Windows 7，登录界面没有更改。
const std::string ExpectedUnsupportedSystem =
    Bytes("b1beb3ccd0f2d6bbcacad3c3d3da2057696e646f77732037a3acb5c7c2bcbde7c3e6c3bbd3d0b8fcb8c4a1a3");
// JPG图像 NUL *.jpg NUL NUL
const std::string ExpectedFilter = Bytes("4a5047cdbccff1002a2e6a70670000");
// 错误代码
const std::string ExpectedErrorCodeWords = Bytes("b4edcef3b4fac2eb");

// Quarvent 已经在运行。请先在已打开的窗口中完成设置，本次没有更改登录界面。
const std::string ExpectedAlreadyRunning = Bytes(
    "5175617276656e7420d2d1beadd4dad4cbd0d0a1a3c7ebcfc8d4dad2d1b4f2bfaab5c4b4b0bfdad6d0cdeab3c9c9e8d6c3a3acb1beb4ce"
    "c3bbd3d0b8fcb8c4b5c7c2bcbde7c3e6a1a3");
// 未能确认没有另一个 Quarvent 在运行，本次没有更改登录界面。
const std::string ExpectedHoldFailed = Bytes(
    "ceb4c4dcc8b7c8cfc3bbd3d0c1edd2bbb8f6205175617276656e7420d4dad4cbd0d0a3acb1beb4cec3bbd3d0b8fcb8c4b5c7c2bcbde7c3"
    "e6a1a3");
// 已删除自定义背景设置，但组策略“始终使用自定义登录背景”已启用，登录界面仍会显示原来的图片。\r\n如需还原默认界面，请让管理员关闭该策略。
const std::string ExpectedPolicyKeepsPicture = Bytes(
    "d2d1c9beb3fdd7d4b6a8d2e5b1b3beb0c9e8d6c3a3acb5abd7e9b2dfc2d4a1b0cabcd6d5cab9d3c3d7d4b6a8d2e5b5c7c2bcb1b3beb0a1"
    "b1d2d1c6f4d3c3a3acb5c7c2bcbde7c3e6c8d4bbe1cfd4cabed4adc0b4b5c4cdbcc6aca1a30d0ac8e7d0e8bbb9d4adc4acc8cfbde7c3e6"
    "a3acc7ebc8c3b9dcc0edd4b1b9d8b1d5b8c3b2dfc2d4a1a3");

// The announcement as shown on a screen of that size.
inline std::string ExpectedAnnouncement(long width, long height)
{
    std::string text = ExpectedAnnouncementFormat;
    text.replace(text.find("%d"), 2, std::to_string(width));
    text.replace(text.find("%d"), 2, std::to_string(height));
    return text;
}
