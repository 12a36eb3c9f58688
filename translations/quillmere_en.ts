<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>Morvane电子科技</source>
        <translation>Morvane Electronics</translation>
    </message>
    <message>
        <source>地址：示例市示例路 0 号（示例地址）</source>
        <translation>Address: 0 Example Rd., Example City</translation>
    </message>
    <message>
        <source>程序编写：Morvane 开发组
电        话：000-00000000
Q          Q ：00000000</source>
        <translation>Written by: Morvane team
Phone:        000-00000000
QQ:             00000000</translation>
    </message>
</context>
<context>
    <name>BatchRunner</name>
    <message>
        <source>关键字 %1/%2 · 第 %3/%4 页 · 记录 %5</source>
        <translation>Keyword %1/%2 · page %3/%4 · records %5</translation>
    </message>
    <message>
        <source>批量结束：已完成</source>
        <translation>Batch done</translation>
    </message>
    <message>
        <source>批量结束：没有下一页</source>
        <translation>No next page</translation>
    </message>
    <message>
        <source>批量结束：已停止</source>
        <translation>Batch stopped</translation>
    </message>
    <message>
        <source>批量结束：页面加载失败</source>
        <translation>Page load failed</translation>
    </message>
    <message>
        <source>请在浏览网页中完成安全验证</source>
        <translation>Pass the security check</translation>
    </message>
    <message>
        <source>重试 %1/%2</source>
        <translation>retry %1/%2</translation>
    </message>
    <message>
        <source>新 %1</source>
        <translation>new %1</translation>
    </message>
    <message>
        <source>中文</source>
        <extracomment>The language of the engines&apos; captions in the batch pane: &quot;中文&quot; or &quot;English&quot;.</extracomment>
        <translation>English</translation>
    </message>
    <message>
        <source>关键字 %1/%2 · %3 · 第 %4/%5 页 · 记录 %6</source>
        <translation>Keyword %1/%2 · %3 · page %4/%5 · records %6</translation>
    </message>
</context>
<context>
    <name>BrowsePage</name>
    <message>
        <source>网址：</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>后退</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>前进</source>
        <translation>Fwd</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Reload</translation>
    </message>
</context>
<context>
    <name>CaptureController</name>
    <message>
        <source>需要安全验证</source>
        <translation>Security check needed</translation>
    </message>
    <message>
        <source>记录 %1</source>
        <translation>%1 records</translation>
    </message>
</context>
<context>
    <name>CheckWindow</name>
    <message>
        <source>需要安全验证</source>
        <translation>Security check needed</translation>
    </message>
    <message>
        <source>搜索引擎显示了安全验证：请在下面的网页中完成验证。验证通过后本窗口自动关闭，无人值守运行继续。</source>
        <translation>The search engine shows its security check: please pass it in the page below. Once it is passed this window closes and the unattended run goes on.</translation>
    </message>
</context>
<context>
    <name>HandlerGuard</name>
    <message>
        <source>未知的异常。</source>
        <translation>Unknown exception.</translation>
    </message>
</context>
<context>
    <name>InstructionsDialog</name>
    <message>
        <source>使用说明</source>
        <translation>Instructions</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>KeywordListDialog</name>
    <message>
        <source>批量关键字</source>
        <translation>Keyword list</translation>
    </message>
    <message>
        <source>关键字列表</source>
        <translation>Keywords</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text (*.txt);;All (*)</translation>
    </message>
    <message>
        <source>正在导入……</source>
        <translation>Importing…</translation>
    </message>
    <message>
        <source>列表中有 %1 个关键字</source>
        <translation>%1 searches in the list</translation>
    </message>
    <message>
        <source>关键字模板（{kw} 代表关键字）</source>
        <translation>Keyword templates ({kw} stands for the keyword)</translation>
    </message>
    <message>
        <source>组合</source>
        <translation>Combine</translation>
    </message>
    <message>
        <source>每个模板与每个关键字组合，放入关键字列表</source>
        <translation>Combines every template with every keyword into the keyword list</translation>
    </message>
    <message>
        <source>第 %1 行的模板没有 {kw}：%2</source>
        <translation>The template on line %1 has no {kw}: %2</translation>
    </message>
</context>
<context>
    <name>LibraryModel</name>
    <message>
        <source>记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>关键字</source>
        <translation>Keyword</translation>
    </message>
    <message>
        <source>网址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>首次时间</source>
        <translation>First seen</translation>
    </message>
    <message>
        <source>最近时间</source>
        <translation>Last seen</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Times seen</translation>
    </message>
</context>
<context>
    <name>LibraryWindow</name>
    <message>
        <source>记录库</source>
        <translation>Record library</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>保存为文本文件</source>
        <translation>Save as text file</translation>
    </message>
    <message>
        <source>加入结果列表</source>
        <translation>Add to result list</translation>
    </message>
    <message>
        <source>导入…</source>
        <translation>Import…</translation>
    </message>
    <message>
        <source>删除所选</source>
        <translation>Delete selected</translation>
    </message>
    <message>
        <source>清空记录库</source>
        <translation>Clear library</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>已保存 %1 条记录到 %2</source>
        <translation>Saved %1 records to %2</translation>
    </message>
    <message>
        <source>已加入结果列表：%1 条记录</source>
        <translation>Added to the result list: %1 records</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>从记录库中删除所选的 %1 条记录？关闭记录库窗口之前可以撤销。</source>
        <translation>Delete the %1 selected records from the library? You can undo it until the library window closes.</translation>
    </message>
    <message>
        <source>已删除 %1 条记录</source>
        <translation>Deleted %1 records</translation>
    </message>
    <message>
        <source>清空记录库中的全部记录？关闭记录库窗口之前可以撤销。</source>
        <translation>Clear every record of the library? You can undo it until the library window closes.</translation>
    </message>
    <message>
        <source>记录库已清空</source>
        <translation>Library cleared</translation>
    </message>
    <message>
        <source>已撤销</source>
        <translation>Undone</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>文本文件和CSV (*.txt *.csv);;所有文件 (*)</source>
        <translation>Text files and CSV (*.txt *.csv);;All files (*)</translation>
    </message>
    <message>
        <source>已导入 %1 条记录，其中新记录 %2 条</source>
        <translation>Imported %1 records, %2 of them new</translation>
    </message>
    <message>
        <source>记录库位置</source>
        <translation>Library location</translation>
    </message>
    <message>
        <source>记录库的文件（绝对路径），或几台电脑共用的 PostgreSQL 数据库：postgresql://用户@主机/数据库。密码放在 ~/.pgpass 中，不写在这里。留空：默认的文件。</source>
        <translation>The library&apos;s file (an absolute path), or a PostgreSQL database that several computers share: postgresql://user@host/database. The password goes in ~/.pgpass, not here. Empty: the default file.</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>记录库位置未保存：%1</source>
        <translation>The library location was not saved: %1</translation>
    </message>
    <message>
        <source>记录库位置未保存：请填写文件的绝对路径，或以 postgresql:// 开头的地址</source>
        <translation>The library location was not saved: give a file&apos;s absolute path, or an address that starts with postgresql://</translation>
    </message>
    <message>
        <source>记录库位置已保存，下次启动 Quillmere 时使用。</source>
        <translation>The library location is saved; Quillmere uses it from its next start.</translation>
    </message>
</context>
<context>
    <name>MainStatusBar</name>
    <message>
        <source>采集: 关</source>
        <translation>Capture: off</translation>
    </message>
    <message>
        <source>采集: 开</source>
        <translation>Capture: on</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>浏览网页</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>查找信息 | 参数设置</source>
        <translation>Search | Settings</translation>
    </message>
    <message>
        <source>查找结果显示</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>文件(&amp;File)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>导出CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>清除历史</source>
        <translation>Clear history</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>软件升级(Upgrade)</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>设置无法保存：%1</source>
        <translation>The settings can&apos;t be saved: %1</translation>
    </message>
    <message>
        <source>记录列表中有尚未保存的记录，确定要退出吗？</source>
        <translation>The record lists hold records that were not saved. Quit anyway?</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message numerus="yes">
        <source>%n 条记录尚未存入会话存储：%1</source>
        <translation>
            <numerusform>%n record not yet in the session store: %1</numerusform>
            <numerusform>%n records not yet in the session store: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>会话存储已补写完毕，全部记录均已存入</source>
        <translation>The session store has caught up: every record is in it</translation>
    </message>
    <message>
        <source>语言(&amp;Language)</source>
        <translation>&amp;Language</translation>
    </message>
    <message>
        <source>使用说明(&amp;Instructions)</source>
        <translation>&amp;Instructions</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>保存结果列表…</source>
        <translation>Save result list…</translation>
    </message>
    <message>
        <source>筛选</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>停止批量查找</source>
        <translation>Stop the batch</translation>
    </message>
    <message>
        <source>记录库…</source>
        <translation>Library…</translation>
    </message>
    <message>
        <source>记录库已损坏，已改名保存为“%1”（没有删除），并新建了一个空的记录库。</source>
        <translation>The record library was damaged: it was renamed to “%1” (not deleted), and a new, empty library was started.</translation>
    </message>
    <message>
        <source>记录库无法使用，采集照常进行，但记录不再存入记录库；“只采新记录”只与本次会话比较。
%1</source>
        <translation>The record library can&apos;t be used. Capture goes on, but records no longer go into the library; “New records only” compares with this session only.
%1</translation>
    </message>
    <message>
        <source>记录库无法使用：只采新记录只与本次会话比较</source>
        <translation>Library unusable: new records only compares with this session</translation>
    </message>
    <message>
        <source>引擎文件无效，已略去：%1</source>
        <translation>An engine file is not valid and was left out: %1</translation>
    </message>
    <message>
        <source>记录库服务器连接中断，正在重试：只采新记录暂只与本次会话比较</source>
        <translation>Library server unreachable, retrying: new records only compares with this session for now</translation>
    </message>
    <message>
        <source>记录库服务器已重新连接，积压的记录均已写入</source>
        <translation>Library server back: every waiting record is in it</translation>
    </message>
</context>
<context>
    <name>RecordListEditor</name>
    <message>
        <source>撤销</source>
        <translation>Restore rows</translation>
    </message>
</context>
<context>
    <name>RestoreOffer</name>
    <message>
        <source>上次运行留下的会话记录无法读取，已另存：
%1</source>
        <translation>Session records that an earlier run left can&apos;t be read; they were put aside:
%1</translation>
    </message>
    <message>
        <source>以下会话记录无法认领或另存，仍留在原处：
%1</source>
        <translation>These session records can&apos;t be claimed or put aside; they stay where they are:
%1</translation>
    </message>
    <message>
        <source>批量停在关键字 %1/%2 · 第 %3/%4 页</source>
        <translation>The batch stopped at keyword %1/%2 · page %3/%4.</translation>
    </message>
    <message numerus="yes">
        <source>之前有 %1 次运行没有正常退出，共留下了 %n 条未保存的记录（按运行的先后恢复）。</source>
        <translation>
            <numerusform>%1 earlier runs did not end normally and left %n unsaved record in all (restored in the order the runs began).</numerusform>
            <numerusform>%1 earlier runs did not end normally and left %n unsaved records in all (restored in the order the runs began).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>上次运行没有正常退出，留下了 %n 条未保存的记录。</source>
        <translation>
            <numerusform>The last run did not end normally and left %n unsaved record.</numerusform>
            <numerusform>The last run did not end normally and left %n unsaved records.</numerusform>
        </translation>
    </message>
    <message>
        <source>恢复并继续</source>
        <translation>Restore and continue</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>丢弃</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>恢复的记录暂时无法存入本次的会话存储：%1
上次的会话记录会保留在“%2”中，直到这些记录存入为止。</source>
        <translation>The restored records can&apos;t go into this session&apos;s store yet: %1
The earlier session stays in &quot;%2&quot; until they do.</translation>
    </message>
    <message>
        <source>上次的会话记录无法删除（%1）：%2</source>
        <translation>The earlier session records can&apos;t be deleted (%1): %2</translation>
    </message>
    <message numerus="yes">
        <source>筛选列表中留下了 %n 行。</source>
        <translation>
            <numerusform>The filtered list left %n line.</numerusform>
            <numerusform>The filtered list left %n lines.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>另有 %n 次无人值守运行被中断，可用 quillmere batch --resume 继续。</source>
        <translation>
            <numerusform>Besides, %n unattended run was interrupted: quillmere batch --resume goes on with it.</numerusform>
            <numerusform>Besides, %n unattended runs were interrupted: quillmere batch --resume goes on with them.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ResultsPage</name>
    <message>
        <source>当前记录总数</source>
        <translation>Current records</translation>
    </message>
    <message>
        <source>记录数量：0</source>
        <translation>Records: 0</translation>
    </message>
    <message>
        <source>保存为文本文件</source>
        <translation>Save as text file</translation>
    </message>
    <message>
        <source>CLR</source>
        <translation>CLR</translation>
    </message>
    <message>
        <source>记录筛选</source>
        <translation>Record filter</translation>
    </message>
    <message>
        <source>&lt; 字符串长度&lt;</source>
        <translation>&lt; length &lt;</translation>
    </message>
    <message>
        <source>排除关键字</source>
        <translation>Excluded</translation>
    </message>
    <message>
        <source>必要关键字</source>
        <translation>Required</translation>
    </message>
    <message>
        <source>筛选</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>去掉结果列表中重复的行</source>
        <translation>Remove repeated lines from the result list</translation>
    </message>
    <message>
        <source>去重</source>
        <translation>Dedupe</translation>
    </message>
    <message>
        <source>把结果列表导出为CSV表格</source>
        <translation>Export the result list as a CSV table</translation>
    </message>
    <message>
        <source>导出CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>去掉筛选列表中重复的行</source>
        <translation>Remove repeated lines from the filtered list</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>记录总数为： %1   </source>
        <translation>Total records: %1   </translation>
    </message>
    <message>
        <source>筛选列表</source>
        <translation>Filtered list</translation>
    </message>
    <message>
        <source>字符串长度下限</source>
        <translation>Minimum length</translation>
    </message>
    <message>
        <source>字符串长度上限</source>
        <translation>Maximum length</translation>
    </message>
</context>
<context>
    <name>SearchPage</name>
    <message>
        <source>网络信息收集[参数]</source>
        <translation>Capture settings</translation>
    </message>
    <message>
        <source>搜索引擎</source>
        <translation>Engine</translation>
    </message>
    <message>
        <source>百度</source>
        <translation>Baidu</translation>
    </message>
    <message>
        <source>谷歌</source>
        <translation>Google</translation>
    </message>
    <message>
        <source>雅虎</source>
        <translation>Yahoo</translation>
    </message>
    <message>
        <source>搜搜</source>
        <translation>Soso</translation>
    </message>
    <message>
        <source>多个关键字之间用 ‘+’  隔开</source>
        <translation>Join keywords with &apos;+&apos;</translation>
    </message>
    <message>
        <source>关键字</source>
        <translation>Keyword</translation>
    </message>
    <message>
        <source>批量关键字</source>
        <translation>Keyword list</translation>
    </message>
    <message>
        <source>特殊关键字1</source>
        <translation>Prefix</translation>
    </message>
    <message>
        <source>特殊关键字2</source>
        <translation>Marker</translation>
    </message>
    <message>
        <source>特殊关键字字符串长度</source>
        <translation>Window length</translation>
    </message>
    <message>
        <source>网络信息收集[敏感信息抓取]</source>
        <translation>Sensitive data capture</translation>
    </message>
    <message>
        <source>关键字排除</source>
        <translation>Excluded</translation>
    </message>
    <message>
        <source>搜索   查看网页</source>
        <translation>View search</translation>
    </message>
    <message>
        <source>保存数据</source>
        <translation>Save data</translation>
    </message>
    <message>
        <source>   搜  索
批量查找数据</source>
        <translation>Search
Batch collect</translation>
    </message>
    <message>
        <source>搜索结果</source>
        <translation>Search results</translation>
    </message>
    <message>
        <source>记录数量</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>页数</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>间隔最小</source>
        <translation>Min wait</translation>
    </message>
    <message>
        <source>间隔最大</source>
        <translation>Max wait</translation>
    </message>
    <message>
        <source>采集时去重</source>
        <translation>Skip repeats</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>只采新记录</source>
        <translation>New records only</translation>
    </message>
    <message>
        <source>已在记录库中的记录不再加入结果列表</source>
        <translation>Records the library already holds are not added to the result list</translation>
    </message>
    <message>
        <source>更多引擎…</source>
        <translation>More engines…</translation>
    </message>
    <message>
        <source>选择其他搜索引擎</source>
        <translation>Choose other search engines</translation>
    </message>
    <message>
        <source>搜搜的搜索已并入搜狗：在搜狗搜索</source>
        <extracomment>Tooltip of the box 搜搜: its searches go to Sogou.</extracomment>
        <translation>Soso&apos;s search went into Sogou: this searches Sogou</translation>
    </message>
</context>
<context>
    <name>SettingsStore</name>
    <message>
        <source>格式错误</source>
        <translation>format error</translation>
    </message>
    <message>
        <source>无法访问</source>
        <translation>access error</translation>
    </message>
</context>
<context>
    <name>SidePanel</name>
    <message>
        <source>Morvane电子科技 | Morvane软件</source>
        <translation>Morvane Electronics | Software</translation>
    </message>
    <message>
        <source>常用搜索</source>
        <translation>Searches</translation>
    </message>
    <message>
        <source>淘宝搜索</source>
        <translation>Taobao search</translation>
    </message>
    <message>
        <source>电话号码</source>
        <translation>Phone numbers</translation>
    </message>
    <message>
        <source>邮箱搜索</source>
        <translation>E-mail search</translation>
    </message>
    <message>
        <source>常用网站</source>
        <translation>Websites</translation>
    </message>
    <message>
        <source>常用社区论坛</source>
        <translation>Forums</translation>
    </message>
</context>
<context>
    <name>SystemMessages</name>
    <message>
        <source>无法创建文件夹“%1”：%2</source>
        <translation>Cannot create folder &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>%1（它是套接字）</source>
        <translation>%1 (it is a socket)</translation>
    </message>
    <message>
        <source>%1（没有进程读取它）</source>
        <translation>%1 (no process reads from it)</translation>
    </message>
    <message>
        <source>无法创建会话存储“%1”：%2</source>
        <translation>Cannot create the session store &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法打开会话存储“%1”：%2</source>
        <translation>Cannot open the session store &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法锁定会话存储“%1”：%2</source>
        <translation>Cannot lock the session store &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法读取会话存储“%1”：%2</source>
        <translation>Cannot read the session store &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法写入会话存储“%1”：%2</source>
        <translation>Cannot write the session store &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法删除会话存储“%1”：%2</source>
        <translation>Cannot delete the session store &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法重命名会话存储“%1”：%2</source>
        <translation>Cannot rename the session store &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法读取会话日志“%1”：%2</source>
        <translation>Cannot read the session journal &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>会话存储没有文件夹（未设置 HOME）</source>
        <translation>No folder for the session store (HOME is not set)</translation>
    </message>
    <message>
        <source>文件是空的</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>不是 SQLite 数据库</source>
        <translation>not an SQLite database</translation>
    </message>
    <message>
        <source>数据库文件头已损坏（页大小 %1）</source>
        <translation>damaged database header (page size %1)</translation>
    </message>
    <message>
        <source>数据库被截短了（%1 字节，不是 %2 字节页的整数倍）</source>
        <translation>the database is cut short (%1 bytes, not a whole number of %2-byte pages)</translation>
    </message>
    <message>
        <source>无法打开：%1</source>
        <translation>cannot be opened: %1</translation>
    </message>
    <message>
        <source>未知的会话存储版本 %1（本程序读取版本 %2）</source>
        <translation>unknown session store version %1 (this program reads %2)</translation>
    </message>
    <message>
        <source>会话存储缺少它的数据表</source>
        <translation>the session store lacks its tables</translation>
    </message>
    <message>
        <source>会话存储缺少它的数据表：%1</source>
        <translation>the session store lacks its tables: %1</translation>
    </message>
    <message>
        <source>数据库已损坏：%1</source>
        <translation>damaged database: %1</translation>
    </message>
    <message>
        <source>有一个位置不是整数</source>
        <translation>a position is not a whole number</translation>
    </message>
    <message>
        <source>位置的顺序错乱</source>
        <translation>positions out of order</translation>
    </message>
    <message>
        <source>无法读取：%1</source>
        <translation>unreadable: %1</translation>
    </message>
    <message>
        <source>不是会话日志（开头不是“%1”）</source>
        <translation>not a session journal (it does not start with &quot;%1&quot;)</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>无法打开数据库文件</source>
        <translation>unable to open database file</translation>
    </message>
    <message>
        <source>数据库或磁盘已满</source>
        <translation>database or disk is full</translation>
    </message>
    <message>
        <source>磁盘读写错误</source>
        <translation>disk I/O error</translation>
    </message>
    <message>
        <source>试图写入只读的数据库</source>
        <translation>attempt to write a readonly database</translation>
    </message>
    <message>
        <source>数据库已被锁定</source>
        <translation>database is locked</translation>
    </message>
    <message>
        <source>文件不是数据库</source>
        <translation>file is not a database</translation>
    </message>
    <message>
        <source>数据库文件的格式已损坏</source>
        <translation>database disk image is malformed</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>采集流无法保存这一页：%1</source>
        <translation>The capture stream cannot hold the page: %1</translation>
    </message>
    <message>
        <source>无法在“%1”中创建采集文件：%2</source>
        <translation>Cannot create the capture file in &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法写入采集文件：%1</source>
        <translation>Cannot write the capture file: %1</translation>
    </message>
    <message>
        <source>无法读取采集文件：%1</source>
        <translation>Cannot read the capture file: %1</translation>
    </message>
    <message>
        <source>%1；截回失败：%2</source>
        <translation>%1; cutting it back failed: %2</translation>
    </message>
    <message>
        <source>文件提前结束了</source>
        <translation>it ends early</translation>
    </message>
    <message>
        <source>采集文件没有打开</source>
        <translation>The capture file is not open</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>没有 %1 形式（或者不是有效的 %2）</source>
        <translation>has no %1 form (or is not valid %2)</translation>
    </message>
    <message>
        <source>没有确切的 %1 形式</source>
        <translation>has no exact %1 form</translation>
    </message>
    <message>
        <source>无法从 %1 转换为 %2：%3</source>
        <translation>cannot convert from %1 to %2: %3</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>无法创建文件“%1”：%2</source>
        <translation>Cannot create file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法写入文件“%1”：%2</source>
        <translation>Cannot write file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法删除“%1”：%2</source>
        <translation>Cannot delete &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法重命名“%1”：%2</source>
        <translation>Cannot rename &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法在其文件夹中创建临时文件“%1”：%2（保存时先在同一文件夹中写入临时文件，再改名覆盖原名，因此该文件夹必须可写）</source>
        <translation>cannot create the temporary file &quot;%1&quot; in its folder: %2 (a save writes a temporary file in the same folder and renames it over the name, so the folder must be writable)</translation>
    </message>
    <message>
        <source>无法在其文件夹中创建临时文件“%1”：%2</source>
        <translation>cannot create the temporary file &quot;%1&quot; in its folder: %2</translation>
    </message>
    <message>
        <source>它的预写日志中读不出任何内容（%1）</source>
        <translation>nothing can be read from its write-ahead log (%1)</translation>
    </message>
    <message>
        <source>日志不存在</source>
        <translation>it is missing</translation>
    </message>
    <message>
        <source>日志是空的</source>
        <translation>it is empty</translation>
    </message>
    <message>
        <source>%1 字节，不是预写日志</source>
        <translation>%1 bytes that are not a write-ahead log</translation>
    </message>
    <message>
        <source>%1 字节中没有完整的事务</source>
        <translation>no whole transaction in %1 bytes</translation>
    </message>
    <message>
        <source>记录库没有存放的位置（未设置 HOME）</source>
        <translation>No place for the record library (HOME is not set)</translation>
    </message>
    <message>
        <source>文件超过了 %1 MB</source>
        <translation>the file is longer than %1 MB</translation>
    </message>
    <message>
        <source>既不是 UTF-8 文本，也不是 GBK 文本：%1</source>
        <translation>neither UTF-8 nor GBK text: %1</translation>
    </message>
    <message>
        <source>不是区域设置所用编码（%1）的有效文本</source>
        <translation>is not valid text in the locale&apos;s encoding (%1)</translation>
    </message>
    <message>
        <source>记录库“%1”中没有可撤销的操作</source>
        <translation>Nothing to undo in the record library &quot;%1&quot;</translation>
    </message>
    <message>
        <source>读取记录库“%1”时被中断了</source>
        <translation>Reading the record library &quot;%1&quot; was interrupted</translation>
    </message>
    <message>
        <source>正忙：%1</source>
        <translation>is busy: %1</translation>
    </message>
    <message>
        <source>已损坏（%1）；已将它另存，并新建了一个</source>
        <translation>is damaged (%1); it was kept aside and a new one made</translation>
    </message>
    <message>
        <source>的格式为 %1，比本程序能读取的格式（%2）新；已保持原样</source>
        <translation>has format %1, newer than this Quillmere reads (%2); it is left as it is</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>文件是只读的</source>
        <translation>the file is read-only</translation>
    </message>
    <message>
        <source>它的文件夹无法存放共享数据库的文件</source>
        <translation>its folder does not take the files of a shared database</translation>
    </message>
    <message>
        <source>新建的记录库也已损坏：%1</source>
        <translation>the new library is damaged too: %1</translation>
    </message>
    <message>
        <source>%1；无法写入文件夹：%2</source>
        <translation>%1; the folder cannot be written: %2</translation>
    </message>
    <message>
        <source>未知的格式 %1</source>
        <translation>unknown format %1</translation>
    </message>
    <message>
        <source>格式 %1，由开发中的版本创建，本程序不读取</source>
        <translation>format %1, made by a development version, which this Quillmere does not read</translation>
    </message>
    <message>
        <source>不是记录库（其中有别的数据表）</source>
        <translation>not a record library (it holds other tables)</translation>
    </message>
    <message>
        <source>记录库缺少它的数据表</source>
        <translation>the record library lacks its tables</translation>
    </message>
    <message>
        <source>它的数据表不是记录库的：%1</source>
        <translation>its tables are not a record library&apos;s: %1</translation>
    </message>
    <message>
        <source>无法监视信号：%1</source>
        <translation>Cannot watch for signals: %1</translation>
    </message>
    <message>
        <source>无法创建记录库“%1”：%2</source>
        <translation>Cannot create the record library &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法打开记录库“%1”：%2</source>
        <translation>Cannot open the record library &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法锁定记录库“%1”：%2</source>
        <translation>Cannot lock the record library &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法读取记录库“%1”：%2</source>
        <translation>Cannot read the record library &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法写入记录库“%1”：%2</source>
        <translation>Cannot write the record library &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法重命名已损坏的记录库“%1”：%2</source>
        <translation>Cannot rename the damaged record library &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法创建文件夹“%1”：%2</source>
        <comment>inside another message</comment>
        <translation>cannot create folder &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>记录库“%1”%2</source>
        <translation>The record library &quot;%1&quot; %2</translation>
    </message>
    <message>
        <source>%1（SQLSTATE %2）</source>
        <translation>%1 (SQLSTATE %2)</translation>
    </message>
    <message>
        <source>地址中含有密码；请把密码放在 ~/.pgpass、PGPASSWORD 或服务文件中</source>
        <translation>the address holds a password; put it in ~/.pgpass, PGPASSWORD or a service file instead</translation>
    </message>
    <message>
        <source>无法连接到服务器：%1</source>
        <translation>the server can&apos;t be reached: %1</translation>
    </message>
</context>
<context>
    <name>UnattendedRun</name>
    <message>
        <source> · 剩余约 %1 分</source>
        <translation> · about %1 min left</translation>
    </message>
    <message>
        <source>需要安全验证</source>
        <translation>Security check needed</translation>
    </message>
</context>
<context>
    <name>WebBrowser</name>
    <message>
        <source>网页消息 - %1</source>
        <translation>JavaScript Alert - %1</translation>
    </message>
    <message>
        <source>网页确认 - %1</source>
        <translation>JavaScript Confirm - %1</translation>
    </message>
    <message>
        <source>网页提问 - %1</source>
        <translation>JavaScript Prompt - %1</translation>
    </message>
</context>
</TS>
