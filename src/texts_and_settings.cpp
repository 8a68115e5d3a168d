// The table of every text the user sees, and of what the program opens.
//
// This file is UTF-8; TEXT("...") makes UTF-16 literals of its strings. "　"
// below is the ideographic space U+3000 (A1 A1 in code page 936).
#include "texts_and_settings.h"

// The project's version, from the one place it is kept (CMakeLists.txt's project()).
#define VERSION_TEXT(version) TEXT(version)
const WCHAR CaptionText[] = TEXT("Quarvent v") VERSION_TEXT(QUARVENT_VERSION);

const WCHAR AnnouncementFormat[] =
    TEXT("请选择一个分辨率为 %d * %d 的JPG格式图片。　　　　　\r\n")
    TEXT("\r\n")
    TEXT("不选择任何文件，则还原默认界面。\r\n")
    TEXT("设置完毕会立即进行预览");

const WCHAR SizeWarningText[] = TEXT("对不起，你选择的文件过大。将不会显示。");

const WCHAR ClosingQuestionText[] =
    TEXT("想去我的网站看看吗？不去就点否吧，看看更改的效果。　　\r\n")
    TEXT("\r\n")
    TEXT("Merisko制作　2009年10月14日");

const WCHAR FailureText[] = TEXT("设置失败，登录界面没有更改。");
const WCHAR UnsupportedSystemText[] = TEXT("本程序只适用于 Windows 7，登录界面没有更改。");
const WCHAR UndoFailedText[] =
    TEXT("设置失败，登录界面也未能完全恢复原样，但原有的图片都没有丢失。\r\n")
    TEXT("请再运行一次本程序：选择图片即重新设置，不选择任何文件则还原默认界面。");
const WCHAR SiteNotOpenedText[] = TEXT("未能以你自己的权限打开网页。请在浏览器中打开以下网址：");
const WCHAR AlreadyRunningText[] =
    TEXT("Quarvent 已经在运行。请先在已打开的窗口中完成设置，本次没有更改登录界面。");
const WCHAR HoldFailedText[] = TEXT("未能确认没有另一个 Quarvent 在运行，本次没有更改登录界面。");
const WCHAR PolicyKeepsPictureText[] =
    TEXT("已删除自定义背景设置，但组策略“始终使用自定义登录背景”已启用，登录界面仍会显示原来的图片。\r\n")
    TEXT("如需还原默认界面，请让管理员关闭该策略。");
const WCHAR ErrorCodeFormat[] = TEXT("错误代码 %lu");
const WCHAR TooManyPicturesFormat[] = TEXT("backgrounds 文件夹中为特定屏幕尺寸准备的图片多于 %d 张。");

const WCHAR PictureFilter[] = TEXT("JPG图像\0*.jpg\0");

const WCHAR SiteAddress[] = TEXT("http://merisko.example.com/");
const WCHAR PreviewProgram[] = TEXT("rundll32.exe");
const WCHAR RunHoldBoundaryName[] = TEXT("Quarvent administrators");
const WCHAR RunHoldNamespace[] = TEXT("Quarvent");
const WCHAR RunHoldName[] = TEXT("Quarvent\\logon background");
const WCHAR RunMutexName[] = TEXT("Global\\Quarvent logon background");
const WCHAR PreviewParameters[] = TEXT("user32.dll,LockWorkStation");
