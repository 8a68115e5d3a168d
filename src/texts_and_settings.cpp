// This file is UTF-8; the build turns its string literals into code page 936
// (-fexec-charset=CP936), so the bytes the program holds are GBK. "　" below is
// the ideographic space U+3000 (A1 A1).
#include "texts_and_settings.h"

const char CaptionText[] = "Quarvent v1.2";

const char AnnouncementFormat[] =
    "请选择一个分辨率为 %d * %d 的JPG格式图片。　　　　　\r\n"
    "\r\n"
    "不选择任何文件，则还原默认界面。\r\n"
    "设置完毕会立即进行预览";

const char SizeWarningText[] = "对不起，你选择的文件过大。将不会显示。";

const char ClosingQuestionText[] =
    "想去我的网站看看吗？不去就点否吧，看看更改的效果。　　\r\n"
    "\r\n"
    "Merisko制作　2009年10月14日";

const char FailureText[] = "设置失败，登录界面没有更改。";
const char UnsupportedSystemText[] = "本程序只适用于 Windows 7，登录界面没有更改。";
const char ErrorCodeFormat[] = "错误代码 %lu";

const char PictureFilter[] = "JPG图像\0*.jpg\0";

const char BackgroundKeyPath[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI\\Background";
const char BackgroundValueName[] = "OEMBackground";

const char SysnativePiece[] = "\\Sysnative";
const char InfoFolderPiece[] = "\\oobe\\info\\";
const char BackgroundsFolderPiece[] = "backgrounds\\";
const char PictureFileName[] = "backgroundDefault.jpg";
const char TemporaryFileName[] = "backgroundDefault.jpg.new";

const char SiteAddress[] = "http://merisko.example.com/";
const char PreviewProgram[] = "rundll32.exe";
const char PreviewParameters[] = "user32.dll,LockWorkStation";
