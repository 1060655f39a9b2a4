// The page's own words, in Japanese and English. The lines of a run are the tool's, from
// its catalogue through the converter; these frame them and say in the page's language
// what became of each file. A text that takes an argument is a function of it: a name, or
// the JSON of what it shows.
const parse = (argument) => JSON.parse(argument);

const kMiB = 1024 * 1024;

export const kTexts = {
  ja: {
    title: 'セーブデータ変換',
    intro: '古いセーブファイル（.ini、.sav、.cmsave）を最新の形式に変換します。変換はこのページの中だけで行われ、ファイルはどこにも送られません。',
    private: 'このページはネットワークに一切接続しません。ディスクに保存して開いても同じように動きます。',
    folderHeading: 'フォルダーごと変換する',
    folderHelp: 'セーブファイルのあるフォルダーを選ぶと、ツールと同じように、まず新しい BackupNN フォルダーにすべてのセーブファイルをコピーしてから、その場で変換します。実行記録は BackupNN に書かれます。ゲームを閉じてから行ってください。BackupNN フォルダーそのものは選ばないでください。',
    folderMissing: 'このブラウザーではフォルダーを変更できません（Chrome や Edge など Chromium 系のブラウザーでできます）。「ファイルを変換する」を使ってください。',
    pickFolder: 'フォルダーを選んで変換',
    pickUndo: 'フォルダーを選んで元に戻す',
    undoHelp: '元に戻すときは、BackupNN フォルダーではなく、それを含むセーブフォルダーを選んでください。',
    undoChoose: '戻すバックアップ:',
    undoRun: 'このバックアップから元に戻す',
    backupOption: (argument) => {
      const b = parse(argument);
      const date = b.date === null ? '日時不明'
        : new Intl.DateTimeFormat('ja-JP', { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(b.date));
      const newest = b.count === 0 || b.newest === 0 ? ''
        : b.newest === b.count ? `、すべて変換済み（最新のバージョン ${b.saveVersion}）`
          : `、うち ${b.newest} 個は変換済み（最新のバージョン ${b.saveVersion}）`;
      const reported = b.reported ? '' : ' — 実行記録なし（この実行は最後まで終わらずに止まりました）';
      const lacks = b.lacksCopies ? ' — 不完全（コピーが欠けています）' : '';
      return `${b.name} — ${date}、セーブ ${b.count} 個${newest}${reported}${lacks}`;
    },
    filesHeading: 'ファイルを変換する',
    filesHelp: 'セーブファイルを選ぶか、このページのどこかにドロップしてください。ディスク上のファイルは何も変更されません。まず元のファイルを 1 つの zip として保存できるようにし、そのあとで変換したファイルをダウンロードできます。変換したファイルは、セーブフォルダーの古いファイルと置き換えてください。',
    filesHelpTouch: 'セーブファイルを選んでください。端末上のファイルは何も変更されません。まず元のファイルを 1 つの zip として保存できるようにし、そのあとで変換したファイルをダウンロードできます。変換したファイルは、セーブフォルダーの古いファイルと置き換えてください。',
    filesHint: 'セーブファイル（.ini、.sav、.cmsave）:',
    pickFiles: 'ファイルを選ぶ…',
    dropBusy: '実行中なので、ドロップしたファイルは受け取っていません。終わってから、もう一度ドロップしてください。',
    runHeading: '実行結果',
    outcomesHeading: 'ファイルごとの結果',
    linesHeading: 'ツールの表示',
    originalsHeading: '1. 元のファイルを保存する',
    originalsHelp: '変換したファイルで置き換える前に、元のファイルを zip でダウンロードし、セーブフォルダー以外の場所に保存してください。元に戻すときに使います。ファイルの変換では、このページは元に戻すことができません。',
    downloadOriginals: '元のファイルを zip でダウンロード（savemigrate-originals.zip）',
    originalsLeftOut: (names) => `次のファイルは読めなかったので zip に入っていません: ${names}。変換したファイルで置き換える前に、これらのファイルのコピーをセーブフォルダー以外の場所に保存してください。`,
    originalsTooLarge: '元のファイルは合わせて 4 GiB 以上か 65,535 個以上あり、1 つの zip にできません。変換したファイルで置き換える前に、選んだファイルのコピーをセーブフォルダー以外の場所に保存してください。',
    downloadsHeading: '2. 変換したファイル',
    downloadsHelp: 'ダウンロードして、セーブフォルダーの同じ名前のファイルと置き換えてください。',
    downloadAll: 'すべてを 1 つの zip でダウンロード',
    convertedTooLarge: '変換したファイルは合わせて 4 GiB 以上か 65,535 個以上あり、1 つの zip にできません。下から 1 つずつダウンロードしてください。',
    downloadReport: '実行記録をダウンロード（savemigrate-files-report.txt）',
    zipFailed: 'zip を作れませんでした。元のファイルが変更されたか、メモリが足りません。',
    browsersHeading: 'ブラウザーについて',
    browsersHelp: 'Chrome、Edge などの Chromium 系ブラウザーでは、フォルダーごと変換と元に戻すが使えます。Firefox と Safari ではファイルを変換してダウンロードできます。',
    guideWhere: 'このページの詳しい説明は、ガイド GUIDE.md（英語）の「In a web browser」の節にあります。GUIDE.md はツールの各パッケージ（Windows 用の zip、Linux 用の tar.gz）に入っています。',
    working: '実行中です…',
    summary: (argument) => {
      const { ended, counts } = parse(argument);
      const words = {
        converted: '変換', restored: '復元', left: '変更なし', noCopy: 'コピーなし', damaged: '破損', tooLarge: '大きすぎる',
        changed: '実行中に変更された', failed: '失敗', notReached: '未処理', notTaken: '対象外',
      };
      const parts = Object.entries(counts).map(([key, n]) => `${words[key]} ${n} 件`);
      return `${ended === 'done' ? '終わりました' : '途中で止まりました'}: ${parts.join('、')}。`;
    },
    noSaves: 'このフォルダーにはセーブファイル（.ini、.sav、.cmsave）がないので、何も変換しませんでした。',
    noCopies: 'このバックアップにはセーブファイルがないので、何も戻していません。',
    stoppedBeforeSaves: 'セーブファイルを変更する前に止まりました。理由は下のツールの表示のとおりです。',
    nothingToConvert: '変換できるものがありませんでした。セーブファイル（.ini、.sav、.cmsave）が含まれていません。何も変更していません。',
    busy: 'このページの別のタブで、フォルダーの変換か元に戻すが実行中です。何も変更していません。終わってから、もう一度行ってください。',
    backupFolderPicked: 'これはバックアップフォルダー（BackupNN、または実行記録のあるフォルダー）なので、何も変更していません。変換するには、セーブファイルのあるフォルダーを選んでください。元に戻すには「フォルダーを選んで元に戻す」で、このバックアップを含むフォルダーを選んでください。',
    undoInBackup: 'これはバックアップフォルダーそのものです。それを含むフォルダー（セーブフォルダー）を選び、一覧からこのバックアップを選んでください。',
    noBackups: 'このフォルダーには BackupNN フォルダーがありません。',
    pickFailed: 'フォルダーを開けませんでした。',
    loadFailedPage: '変換プログラムを読み込めませんでした。',
    outcome: (argument) => {
      const o = parse(argument);
      const stopped = '。そのままにし、ここで止まりました';
      const where = o.field ? `フィールド ${o.field}（${o.offset} バイト目）` : `${o.offset} バイト目`;
      const reasons = {
        converted: `バージョン ${o.version} から変換しました`,
        restored: 'バックアップから戻しました',
        noCopy: 'バックアップにコピーがないので、そのままにしました',
        empty: '空のファイルなので、そのままにしました',
        notASave: 'セーブファイルではないので、そのままにしました',
        newer: `バージョン ${o.version} はこのページが読めるものより新しいので、そのままにしました`,
        unreadable: 'ブラウザーが読めなかったので、そのままにしました',
        damaged: `${where}で壊れています${stopped}`,
        tooLarge: `このページで扱うには大きすぎます（${Math.round(o.limit / kMiB)} MiB まで）${stopped}`,
        failed: `メモリが足りないため変換できませんでした${stopped}`,
        changed: `実行中に別のプログラムが書き換えました${stopped}`,
        notWritten: `書き込めませんでした${stopped}`,
        notItsCopy: 'このコピーはバックアップが作ったものではありません（大きさが実行記録と違います）。何も戻していません',
        notReached: '前のファイルで止まったため、手を付けていません',
        notASaveName: 'セーブファイルの名前（.ini、.sav、.cmsave）ではないので、除きました',
        sameName: '同じ名前のファイルが先に選ばれているので、除きました',
        folder: 'フォルダーは扱えません。中のセーブファイルを選んでください',
      };
      return `${o.name}: ${reasons[o.kind]}。`;
    },
  },
  en: {
    title: 'Save data converter',
    intro: 'Converts old save files (.ini, .sav, .cmsave) to the newest layout. The conversion happens inside this page alone: no file is sent anywhere.',
    private: 'This page makes no network connection at all. Saved to your disk and opened from there, it works the same.',
    folderHeading: 'Convert a folder',
    folderHelp: 'Pick the folder that holds your saves. As the tool does, the page first copies every save into a new BackupNN folder, then converts each save in place. The run report goes into BackupNN. Close the game first. Do not pick a BackupNN folder itself.',
    folderMissing: 'This browser cannot change a folder (Chromium-based browsers such as Chrome and Edge can). Use "Convert files".',
    pickFolder: 'Pick a folder and convert',
    pickUndo: 'Pick a folder and undo',
    undoHelp: 'To undo, pick the save folder that holds the BackupNN folder, not the BackupNN folder itself.',
    undoChoose: 'Backup to put back:',
    undoRun: 'Put back this backup',
    backupOption: (argument) => {
      const b = parse(argument);
      const date = b.date === null ? 'date unknown'
        : new Intl.DateTimeFormat('en-GB', { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(b.date));
      const newest = b.count === 0 || b.newest === 0 ? ''
        : b.newest === b.count ? `, all already converted (the newest version, ${b.saveVersion})`
          : `, ${b.newest} already converted (the newest version, ${b.saveVersion})`;
      const reported = b.reported ? '' : ' — no report: its run stopped before its end';
      const lacks = b.lacksCopies ? ' — incomplete: copies are missing' : '';
      return `${b.name} — ${date}, ${b.count} ${b.count === 1 ? 'save' : 'saves'}${newest}${reported}${lacks}`;
    },
    filesHeading: 'Convert files',
    filesHelp: 'Pick save files, or drop them anywhere on this page. Nothing on your disk is changed: the page first offers your originals as one zip to keep, then the conversions to download. Put the conversions into your save folder in place of the old files.',
    filesHelpTouch: 'Pick save files. Nothing on your device is changed: the page first offers your originals as one zip to keep, then the conversions to download. Put the conversions into your save folder in place of the old files.',
    filesHint: 'Save files (.ini, .sav, .cmsave):',
    pickFiles: 'Pick files…',
    dropBusy: 'A run is under way: the files dropped were not taken. Drop them again once it ends.',
    runHeading: 'What happened',
    outcomesHeading: 'Each file',
    linesHeading: 'What the tool says',
    originalsHeading: '1. Keep your originals',
    originalsHelp: 'Before you put the conversions in place, download your original files as one zip and keep it outside the save folder: it is your way back. In files mode this page cannot undo.',
    downloadOriginals: 'Download the originals as one zip (savemigrate-originals.zip)',
    originalsLeftOut: (names) => `Not in the zip, as the page could not read them whole: ${names}. Before you put the conversions in place, copy these files to somewhere outside the save folder.`,
    originalsTooLarge: 'Your originals come to 4 GiB or more, or to 65,535 files or more: more than one zip can hold. Before you put the conversions in place, copy the files you picked to somewhere outside the save folder: that copy is your way back.',
    downloadsHeading: '2. Converted files',
    downloadsHelp: 'Download them and put them into your save folder in place of the files of the same names.',
    downloadAll: 'Download them all as one zip',
    convertedTooLarge: 'The conversions come to 4 GiB or more, or to 65,535 files or more, more than one zip can hold: download them one by one below.',
    downloadReport: 'Download the run report (savemigrate-files-report.txt)',
    zipFailed: 'The zip could not be made: an original changed, or the page ran out of memory.',
    browsersHeading: 'Browsers',
    browsersHelp: 'Chromium-based browsers (Chrome, Edge and others) can convert a folder in place and undo a run. Firefox and Safari convert files to downloads.',
    guideWhere: 'More on this page: the section "In a web browser" of GUIDE.md, the players\' guide, which comes in each of the tool\'s packages (the Windows zip and the Linux tar.gz).',
    working: 'Working…',
    summary: (argument) => {
      const { ended, counts } = parse(argument);
      const words = {
        converted: 'converted', restored: 'put back', left: 'left unchanged', noCopy: 'without a copy', damaged: 'damaged',
        tooLarge: 'too large', changed: 'changed during the run', failed: 'failed', notReached: 'not reached',
        notTaken: 'not taken',
      };
      const parts = Object.entries(counts).map(([key, n]) => `${n} ${words[key]}`);
      return `${ended === 'done' ? 'Done' : 'Stopped'}: ${parts.join(', ')}.`;
    },
    noSaves: 'The folder holds no save file (.ini, .sav, .cmsave): nothing was converted.',
    noCopies: 'The backup holds no save file: nothing was put back.',
    stoppedBeforeSaves: 'Stopped before any save was changed: the tool\'s lines below say why.',
    nothingToConvert: 'Nothing to convert: no save file (.ini, .sav, .cmsave) was among those given. Nothing was changed.',
    busy: 'Another tab of this page is converting or undoing a folder. Nothing was changed: wait until it ends, then try again.',
    backupFolderPicked: 'This is a backup folder (BackupNN, or one that holds a run report): nothing was changed. To convert, pick the folder that holds your saves. To undo a run, use "Pick a folder and undo" and pick the folder that holds this backup.',
    undoInBackup: 'This is a backup folder itself. Pick the folder that holds it (your save folder), then choose this backup in the list.',
    noBackups: 'This folder holds no BackupNN folder.',
    pickFailed: 'The folder could not be opened.',
    loadFailedPage: 'The converter could not be loaded.',
    outcome: (argument) => {
      const o = parse(argument);
      const stopped = ': left as it is, and the run stopped here';
      const where = o.field ? `at field ${o.field}, byte ${o.offset}` : `at byte ${o.offset}`;
      const reasons = {
        converted: `converted from version ${o.version}`,
        restored: 'put back from the backup',
        noCopy: 'left as it is: the backup holds no copy of it',
        empty: 'left as it is: it is empty',
        notASave: 'left as it is: it is not a save file',
        newer: `left as it is: its version ${o.version} is newer than this page reads`,
        unreadable: 'left as it is: the browser could not read it',
        damaged: `damaged ${where}${stopped}`,
        tooLarge: `too large for this page (up to ${Math.round(o.limit / kMiB)} MiB)${stopped}`,
        failed: `not converted, for want of memory${stopped}`,
        changed: `another program wrote it during the run${stopped}`,
        notWritten: `could not be written${stopped}`,
        notItsCopy: 'this copy is not the one the backup made (its size is not the one its report gives): nothing was put back',
        notReached: 'not reached: the run stopped at an earlier file',
        notASaveName: 'not taken: no save file name (.ini, .sav, .cmsave)',
        sameName: 'not taken: another file of the same name was picked first',
        folder: 'not taken: a folder; pick the save files in it',
      };
      return `${o.name}: ${reasons[o.kind]}.`;
    },
  },
};
