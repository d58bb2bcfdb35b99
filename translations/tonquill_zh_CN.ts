<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<!-- The window's own texts only: the forms' contexts (MainWindow, Update) are left out, so their texts show as written. -->
<context>
    <name>MainWinodw</name>
    <message>
        <source>%1 saved, %2 failed</source>
        <translation>已保存 %1 首，失败 %2 首</translation>
    </message>
    <message>
        <source>%1 saved, %2 skipped, %3 failed</source>
        <translation>已保存 %1 首，跳过 %2 首，失败 %3 首</translation>
    </message>
    <message>
        <source>%1 saved, %2 failed, %3 cancelled</source>
        <translation>已保存 %1 首，失败 %2 首，取消 %3 首</translation>
    </message>
    <message>
        <source>%1 saved, %2 skipped, %3 failed, %4 cancelled</source>
        <translation>已保存 %1 首，跳过 %2 首，失败 %3 首，取消 %4 首</translation>
    </message>
    <message>
        <source>%1 / %2 · %3 MB</source>
        <translation>第 %1 / %2 首 · %3 MB</translation>
    </message>
    <message>
        <source> · waiting: %1 songs</source>
        <translation> · 等待中的下载：%1 首</translation>
    </message>
    <message>
        <source>取消下载</source>
        <translation>取消下载</translation>
    </message>
    <message>
        <source>下载失败：%1</source>
        <translation>下载失败：%1</translation>
    </message>
    <message>
        <source>当前没有需要下载的歌曲，请重新选择！</source>
        <translation>当前没有需要下载的歌曲，请重新选择！</translation>
    </message>
    <message>
        <source>保存位置：%1</source>
        <translation>保存位置：%1</translation>
    </message>
    <message>
        <source>选择保存位置</source>
        <translation>选择保存位置</translation>
    </message>
    <message>
        <source>保存位置“%1”不存在，请重新选择保存位置！</source>
        <translation>保存位置“%1”不存在，请重新选择保存位置！</translation>
    </message>
    <message>
        <source>无法在保存位置“%1”中写入文件，请重新选择保存位置！</source>
        <translation>无法在保存位置“%1”中写入文件，请重新选择保存位置！</translation>
    </message>
    <message>
        <source>无法打开保存位置“%1”。</source>
        <translation>无法打开保存位置“%1”。</translation>
    </message>
    <message>
        <source>无法保存“保存位置”的选择，它只在本次运行中有效。</source>
        <translation>无法保存“保存位置”的选择，它只在本次运行中有效。</translation>
    </message>
    <message>
        <source>无法保存“跳过已下载的歌曲”的选择，它只在本次运行中有效。</source>
        <translation>无法保存“跳过已下载的歌曲”的选择，它只在本次运行中有效。</translation>
    </message>
    <message>
        <source>无法保存“写入歌曲信息”的选择，它只在本次运行中有效。</source>
        <translation>无法保存“写入歌曲信息”的选择，它只在本次运行中有效。</translation>
    </message>
    <message>
        <source>没有找到歌曲，请检查输入后重试！</source>
        <translation>没有找到歌曲，请检查输入后重试！</translation>
    </message>
    <message>
        <source>歌单导入目前只支持酷狗和咪咕，请切换平台后重试！</source>
        <translation>歌单导入目前只支持酷狗和咪咕，请切换平台后重试！</translation>
    </message>
    <message>
        <source>当前有歌曲正在下载，请等待下载完成后再导入歌单！</source>
        <translation>当前有歌曲正在下载，请等待下载完成后再导入歌单！</translation>
    </message>
    <message>
        <source>没有从这个歌单中读到任何歌曲，请检查歌单ID是否正确！</source>
        <translation>没有从这个歌单中读到任何歌曲，请检查歌单ID是否正确！</translation>
    </message>
    <message>
        <source>歌单中共有 %2 首歌曲，其中 %1 首未能获取到歌曲信息。</source>
        <translation>歌单中共有 %2 首歌曲，其中 %1 首未能获取到歌曲信息。</translation>
    </message>
    <message>
        <source>歌单中有 %1 页未能读取，这些页上的歌曲未能导入；表格中是其余的 %2 首歌曲。</source>
        <translation>歌单中有 %1 页未能读取，这些页上的歌曲未能导入；表格中是其余的 %2 首歌曲。</translation>
    </message>
    <message>
        <source>歌单的 %1 页都未能读取，请检查网络后重试！</source>
        <translation>歌单的 %1 页都未能读取，请检查网络后重试！</translation>
    </message>
    <message>
        <source>歌单超过 %1 页，只导入了前 %1 页的歌曲。</source>
        <translation>歌单超过 %1 页，只导入了前 %1 页的歌曲。</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>当前已是最新版本！</source>
        <translation>当前已是最新版本！</translation>
    </message>
</context>
</TS>
