<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="nn_NO" sourcelanguage="en">
<context>
    <name>ConnectionForm</name>
    <message>
        <source>Connecting to Pelkmar, please wait .....</source>
        <translation>Koplar til Pelkmar, vent litt .....</translation>
    </message>
</context>
<context>
    <name>DialogSizeableForm</name>
    <message>
        <source>Minimize the program</source>
        <translation>Minimer programmet</translation>
    </message>
    <message>
        <source>Hold down the Shift key to maximize to the whole screen</source>
        <translation>Hold nede shift-tasten for å maksimere til hele skjermen </translation>
    </message>
    <message>
        <source>Setup / Settings</source>
        <translation>Oppsett / Innstillinger</translation>
    </message>
    <message>
        <source>-- Error in TDialogSizeableForm.FormCreate </source>
        <translation>-- Feil i TDialogSizeableForm.FormCreate </translation>
    </message>
</context>
<context>
    <name>EditorForm</name>
    <message>
        <source>Search</source>
        <translation>Søk</translation>
    </message>
    <message>
        <source>Find next</source>
        <translation>Finn neste</translation>
    </message>
    <message>
        <source>Break XML lines</source>
        <translation>Bryt XML-linjer</translation>
    </message>
    <message>
        <source>Sort lines</source>
        <translation>Sorter linjer</translation>
    </message>
    <message>
        <source>Remove semicolons ...</source>
        <translation>Fjern semikolon ...</translation>
    </message>
    <message>
        <source>Make every character UPPER CASE</source>
        <translation>Gjer alle teikn STORE</translation>
    </message>
    <message>
        <source>Make every character lower case</source>
        <translation>Gjer alle teink små</translation>
    </message>
    <message>
        <source>Make the first character Upper case</source>
        <translation>Gjer fyrste teikn Stor</translation>
    </message>
    <message>
        <source>Remove blank line endings</source>
        <translation>Fjern blanke linjeendingar</translation>
    </message>
    <message>
        <source>Remove blanks at the start of the line</source>
        <translation>Fjern blanke i starten av linja</translation>
    </message>
    <message>
        <source>Remove double blanks</source>
        <translation>Fjern dobbel blanke</translation>
    </message>
    <message>
        <source>Remove tab marks #9</source>
        <translation>Fjern tabulatormerke #9</translation>
    </message>
    <message>
        <source>Repair DOS/Windows ÆØÅ</source>
        <translation>Fiks DOS/Windows ÆØÅ</translation>
    </message>
    <message>
        <source>Repair Apple ÆØÅ</source>
        <translation>Fiks Apple ÆØÅ</translation>
    </message>
    <message>
        <source>Repair &quot;Quoted&quot; ÆØÅ</source>
        <translation>Fiks &quot;Quoted&quot; ÆØÅ</translation>
    </message>
    <message>
        <source>Show/hide the second window</source>
        <translation>Vis/skjul andre vindu</translation>
    </message>
</context>
<context>
    <name>HTTPDownloadForm</name>
    <message>
        <source>Cancel</source>
        <translation>Avbryt</translation>
    </message>
    <message>
        <source>Downloading .....</source>
        <translation>Laster ned .....</translation>
    </message>
    <message>
        <source>Downloading . . . </source>
        <translation>Laster ned . . . </translation>
    </message>
</context>
<context>
    <name>IPTestForm</name>
    <message>
        <source>Cannot connect to: %1</source>
        <translation>Kan ikkje kople til: %1</translation>
    </message>
    <message>
        <source>Checking %1 ....</source>
        <translation>Sjekker %1 ....</translation>
    </message>
</context>
<context>
    <name>LogonForm</name>
    <message>
        <source>Edit remembered sign-ins</source>
        <translation>Rediger lagra påloggingar</translation>
    </message>
    <message>
        <source>Remove sign-in</source>
        <translation>Fjern pålogging</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>Database:</source>
        <translation>Database:</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Brukernavn:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passord:</translation>
    </message>
    <message>
        <source>Card code:</source>
        <translation>Kortkode:</translation>
    </message>
    <message>
        <source>Hold down the Ctrl key to connect without the internet</source>
        <translation>Hald nede Ctrl-tasten for tilkopling utan internett</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Logon to server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished">Avbryt</translation>
    </message>
    <message>
        <source>Email address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Location:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use local IP</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MailSettingsForm</name>
    <message>
        <source>E-mail setup</source>
        <translation>Oppsett epost</translation>
    </message>
    <message>
        <source>&amp;E-mail address</source>
        <translation>&amp;E-postadresse</translation>
    </message>
    <message>
        <source>Display name</source>
        <translation>Visningsnamn</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Brukernamn</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passord</translation>
    </message>
    <message>
        <source>&amp;Outgoing mail server (SMTP)</source>
        <translation>&amp;Utgående epostserver (SMTP)</translation>
    </message>
    <message>
        <source>Use a mail program for sending</source>
        <translation>Bruk epostprogram til sending</translation>
    </message>
    <message>
        <source>Log SMTP events</source>
        <translation>Logg SMTP hendelser</translation>
    </message>
    <message>
        <source>No sign-in</source>
        <translation>Ingen pålogging</translation>
    </message>
    <message>
        <source>Simple sign-in</source>
        <translation>Enkel pålogging</translation>
    </message>
    <message>
        <source>Sign-in</source>
        <translation>Pålogging</translation>
    </message>
    <message>
        <source>&amp;User name</source>
        <translation>&amp;Brukernamn</translation>
    </message>
    <message>
        <source>&amp;Password</source>
        <translation>&amp;Passord</translation>
    </message>
    <message>
        <source>Look for new messages at start-up</source>
        <translation>Se etter nye meldinger ved oppstart</translation>
    </message>
    <message>
        <source>Look for new messages every</source>
        <translation>Se etter nye meldinger hvert</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>minutt</translation>
    </message>
    <message>
        <source>Show the message list at start-up</source>
        <translation>Vis meldingsliste ved oppstart</translation>
    </message>
    <message>
        <source>Hide the window when there is no mail</source>
        <translation>Skjul vindu hvis det ikke er post</translation>
    </message>
    <message>
        <source>Play a sound</source>
        <translation>Spill av en lyd</translation>
    </message>
    <message>
        <source>Show the message status</source>
        <translation>Vis meldingstatus</translation>
    </message>
    <message>
        <source>Show the message list</source>
        <translation>Vis meldingslisten</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Receive</source>
        <translation>Motta</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Sende</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Instillinger</translation>
    </message>
</context>
<context>
    <name>MenuPanel</name>
    <message>
        <source>Set up e-mail</source>
        <translation>Konfigurer epost</translation>
    </message>
    <message>
        <source>Printer setup</source>
        <translation>Skriveroppsett</translation>
    </message>
    <message>
        <source>Close window</source>
        <translation>Lukk vindauge</translation>
    </message>
</context>
<context>
    <name>PrintSetupForm</name>
    <message>
        <source>Print settings</source>
        <translation>Utskriftsinstillinger</translation>
    </message>
</context>
<context>
    <name>RegTextForm</name>
    <message>
        <source>Edit text lines</source>
        <translation>Rediger linjer</translation>
    </message>
</context>
<context>
    <name>SQLBackupConfigForm</name>
    <message>
        <source>SQL Backup Setup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup start folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create backup folders automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave _blob tables unticked when a database is opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start saving document for _blob files after backup of tables is complete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unattended backup (auto) of an administrator takes all databases</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SQLBackupForm</name>
    <message>
        <source> - Backup Database  </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All</source>
        <translation type="unfinished">Alle</translation>
    </message>
    <message>
        <source>Inverse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Database:</source>
        <translation type="unfinished">Database:</translation>
    </message>
    <message>
        <source>Start SQL Backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup all databases on the server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Backup Folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder for documents in document_blob*:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start saving documents</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show logfile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping after this table...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel SQL Backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished">Avbryt</translation>
    </message>
</context>
<context>
    <name>SQLRestoreForm</name>
    <message>
        <source>Restore: %1 errors</source>
        <translation>Gjenopprett: %1 feil</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fil</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Linje</translation>
    </message>
    <message>
        <source>Statement</source>
        <translation>Setning</translation>
    </message>
    <message>
        <source>Message from the server</source>
        <translation>Melding frå tenaren</translation>
    </message>
    <message>
        <source>(the whole file)</source>
        <translation>(heile fila)</translation>
    </message>
    <message>
        <source>Cancel SQL-Restore</source>
        <translation>Avbryt SQL-Restore</translation>
    </message>
    <message>
        <source>Start SQL-Restore</source>
        <translation>Start SQL-Restore</translation>
    </message>
    <message>
        <source>Cancel restoring documents</source>
        <translation>Avbryt innhenting av dokument</translation>
    </message>
    <message>
        <source>Start restoring documents</source>
        <translation>Start innhenting av dokument</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Gjenopprett - Restore</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Invert</source>
        <translation>Invers</translation>
    </message>
    <message>
        <source>Restore database</source>
        <translation>Hent inn database</translation>
    </message>
    <message>
        <source>Folder of backup files:</source>
        <translation>Mappe med backup-filter:</translation>
    </message>
    <message>
        <source>The last backup in the folder, or an older generation from the history beside it</source>
        <translation>Siste backup i mappa, eller ein eldre generasjon frå historikken ved sida av</translation>
    </message>
    <message>
        <source>Restore documents when the backup is restored</source>
        <translation>Hent dokument etter backup er er ferdig</translation>
    </message>
    <message>
        <source>Folder of documents from document_blob*:</source>
        <translation>Mappe med dokument frå document_blob*:</translation>
    </message>
    <message>
        <source>Start folder:</source>
        <translation>Startmappe:</translation>
    </message>
    <message>
        <source>Restore all databases</source>
        <translation>Hent inn alle databasane</translation>
    </message>
    <message>
        <source>Leave out the _blob tables</source>
        <translation>Ikkje ta inn _blob-tabellar</translation>
    </message>
    <message>
        <source>Dalmoset Administrator Sign-in</source>
        <translation>Dalmoset Administrator Pålogging</translation>
    </message>
    <message>
        <source>Last backup (the backup folder)</source>
        <translation>Siste backup (backup-mappa)</translation>
    </message>
</context>
<context>
    <name>SelectWindowForm</name>
    <message>
        <source>Monitor no.</source>
        <translation>Skjerm nr.</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Full skjerm</translation>
    </message>
    <message>
        <source>Rotate 90°</source>
        <translation>Roter 90°</translation>
    </message>
    <message>
        <source>Save as default</source>
        <translation>Lagre som standard</translation>
    </message>
    <message>
        <source>Show taskbar</source>
        <translation>Vis oppgåvelinja</translation>
    </message>
    <message>
        <source>Choose the position on the screen</source>
        <translation>Vel posisjon på skjerm</translation>
    </message>
</context>
<context>
    <name>VerifyForm</name>
    <message>
        <source>Verify backup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WebReaderForm</name>
    <message>
        <source>Web browser</source>
        <translation>Nettleser</translation>
    </message>
    <message>
        <source>Pelkmar web browser</source>
        <translation>Pelkmar nettleser</translation>
    </message>
    <message>
        <source>Web browser setup</source>
        <translation>Oppsett av nettlesar</translation>
    </message>
    <message>
        <source>Use Dalmoset as the web browser</source>
        <translation>Bruk Dalmoset som nettlesar</translation>
    </message>
    <message>
        <source>Use Google Chrome as the client for video meetings</source>
        <translation>Bruk Google Chrome som klient for videomøte</translation>
    </message>
    <message>
        <source>Home page:</source>
        <translation>Heimeside:</translation>
    </message>
    <message>
        <source>Video meeting link:</source>
        <translation>Videkomøtelenke:</translation>
    </message>
    <message>
        <source>Text to copy to the clipboard:</source>
        <translation>Tekst som skal kopierast til utklippstavla:</translation>
    </message>
    <message>
        <source>Choose this to open web links in Dalmoset without starting your own web browser.</source>
        <translation>Bruk dette valet dersom du vil opne nettlenker i Dalmoset, uten å starte din eigen nettlesar.</translation>
    </message>
    <message>
        <source>Open web page</source>
        <translation>Opne nettside</translation>
    </message>
</context>
<context>
    <name>backup</name>
    <message>
        <source>ERROR: Unattended backup: no connection to the company database</source>
        <translation>FEIL: Automatisk backup: inga tilkopling til firmadatabasen</translation>
    </message>
    <message>
        <source>ERROR: Unattended backup: the server %1 refused the sign-in: %2</source>
        <translation>FEIL: Automatisk backup: tenaren %1 avviste pålogginga: %2</translation>
    </message>
    <message>
        <source>ERROR: Unattended backup: the sign-in was refused</source>
        <translation>FEIL: Automatisk backup: påloggingen vart avvist</translation>
    </message>
</context>
<context>
    <name>command line</name>
    <message>
        <source>unknown command or word &quot;%1&quot;</source>
        <translation>ukjent kommando eller ord «%1»</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 tek ingen verdi</translation>
    </message>
    <message>
        <source>%1 needs a value (or &apos;&apos; to clear it)</source>
        <translation>%1 treng ein verdi (eller &apos;&apos; for å tømme han)</translation>
    </message>
    <message>
        <source>unknown switch &quot;%1&quot;</source>
        <translation>ukjent brytar «%1»</translation>
    </message>
    <message>
        <source>Try &apos;dalmoset-backup --help&apos; for more information.</source>
        <translation>Prøv «dalmoset-backup --help» for meir informasjon.</translation>
    </message>
    <message>
        <source>ignored: %1 (see --help)</source>
        <translation>oversett: %1 (sjå --help)</translation>
    </message>
    <message>
        <source>restore --server needs --user NAME and --into DB</source>
        <translation>restore --server treng --user NAMN og --into DB</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 treng ein verdi</translation>
    </message>
</context>
<context>
    <name>common</name>
    <message>
        <source>Choose folder</source>
        <translation>Vel mappe</translation>
    </message>
    <message>
        <source>Making the folder %1</source>
        <translation>Oppretter mappen %1</translation>
    </message>
    <message>
        <source>ERROR: [mkdirsafe:%1] cannot make the folder %2</source>
        <translation>FEIL: [mkdirsafe:%1] kan ikke opprette mappen %2</translation>
    </message>
</context>
<context>
    <name>log</name>
    <message>
        <source>ERROR: %1: %2</source>
        <translation>FEIL: %1: %2</translation>
    </message>
    <message>
        <source>ERROR: %1</source>
        <translation>FEIL: %1</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Feil</translation>
    </message>
    <message>
        <source>ERROR: </source>
        <translation>FEIL: </translation>
    </message>
    <message>
        <source>WARNING: %1</source>
        <translation>ADVARSEL: %1</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Ukjend feil</translation>
    </message>
    <message>
        <source>The program ends (%1)</source>
        <translation>Programmet sluttar (%1)</translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation>FEIL</translation>
    </message>
    <message>
        <source>LOG FILE CLEARED (TextFile.ClearLog).</source>
        <translation>LOGGFIL TØMT (TextFile.ClearLog).</translation>
    </message>
</context>
<context>
    <name>login</name>
    <message>
        <source>the sign-in as %1 on %2 (database %3) failed: %4</source>
        <translation>påloggingen som %1 på %2 (database %3) feila: %4</translation>
    </message>
    <message>
        <source>nothing was written</source>
        <translation>ingenting vart skrive</translation>
    </message>
</context>
<context>
    <name>print</name>
    <message>
        <source>Cannot find %1</source>
        <translation>Finn ikkje %1</translation>
    </message>
    <message>
        <source>PRINT: Downloaded %1</source>
        <translation>PRINT: Lasta ned %1</translation>
    </message>
    <message>
        <source>ERROR: PRINT: Could not download %1</source>
        <translation>FEIL: PRINT: Kunne ikkje laste ned %1</translation>
    </message>
    <message>
        <source>PRINT: Printing %1</source>
        <translation>PRINT: Skriver ut %1</translation>
    </message>
    <message>
        <source>ERROR: PRINT: No printer to print on</source>
        <translation>FEIL: PRINT: Ingen skrivar å skrive ut på</translation>
    </message>
    <message>
        <source>ERROR: PRINT: The printer did not accept the print job %1</source>
        <translation>FEIL: PRINT: Skrivaren tok ikkje imot utskrifta %1</translation>
    </message>
    <message>
        <source>ERROR: PRINT: Cannot write the PDF file %1</source>
        <translation>FEIL: PRINT: Kan ikkje skrive PDF-fila %1</translation>
    </message>
    <message>
        <source>WARNING: PRINT: Cannot open %1</source>
        <translation>ADVARSEL: PRINT: Kan ikkje opne %1</translation>
    </message>
    <message>
        <source>ERROR: Cannot find the language file [%1] %2, language support is switched off for this print</source>
        <translation>FEIL: Finn ikkje språkfila [%1] %2, språkstøtte blir deaktivert for denne utskrifta.</translation>
    </message>
    <message>
        <source>PRINT: Setting WinSpool to %1</source>
        <translation>PRINT: Setter WinSpool til %1</translation>
    </message>
    <message>
        <source>PRINT: Setting the rotation</source>
        <translation>PRINT: Setter rotering</translation>
    </message>
    <message>
        <source>PRINT: Printing cancelled</source>
        <translation>PRINT: Utskrift avbroten</translation>
    </message>
    <message>
        <source>PRINT: Direct print, Orientation=Landscape</source>
        <translation>PRINT: Direkte utskrift, Orientering=Landskap</translation>
    </message>
</context>
<context>
    <name>restore</name>
    <message>
        <source>%1 is a link to nothing, skipped</source>
        <translation>%1 er ei lenkje til ingenting, hoppa over</translation>
    </message>
    <message>
        <source>%1 is a folder, not a file, skipped</source>
        <translation>%1 er ei mappe, ikkje ei fil, hoppa over</translation>
    </message>
    <message>
        <source>%1 is not a regular file (pipe or device), skipped</source>
        <translation>%1 er ikkje ei vanleg fil (røyr eller eining), hoppa over</translation>
    </message>
    <message>
        <source>%1.sql is the same table as %2.sql on this server (lower_case_table_names), skipped</source>
        <translation>%1.sql gjeld same tabell som %2.sql på denne tenaren (lower_case_table_names), hoppa over</translation>
    </message>
    <message>
        <source>%1 file restored</source>
        <translation>%1 fil henta inn</translation>
    </message>
    <message>
        <source>%1 files restored</source>
        <translation>%1 filer henta inn</translation>
    </message>
    <message>
        <source>%1 statement failed</source>
        <translation>%1 setning feila</translation>
    </message>
    <message>
        <source>%1 statements failed</source>
        <translation>%1 setningar feila</translation>
    </message>
    <message>
        <source>%1 file failed</source>
        <translation>%1 fil feila</translation>
    </message>
    <message>
        <source>%1 files failed</source>
        <translation>%1 filer feila</translation>
    </message>
    <message>
        <source>no .sql files in the folder</source>
        <translation>ingen .sql-filer i mappa</translation>
    </message>
    <message>
        <source>the connection to the server was lost</source>
        <translation>sambandet til tenaren vart borte</translation>
    </message>
    <message>
        <source>(stopped)</source>
        <translation>(avbrote)</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Gjenopprett</translation>
    </message>
    <message>
        <source>Choose the folder of the SQL files</source>
        <translation>Mappe til SQL-filer må velges</translation>
    </message>
    <message>
        <source>ERROR: No folder of SQL files, nothing was restored</source>
        <translation>FEIL: Ingen mappe med SQL-filer, ingenting er henta inn</translation>
    </message>
    <message>
        <source>There are no .sql files in %1, nothing was restored</source>
        <translation>Det er ingen .sql-filer i %1, ingenting er henta inn</translation>
    </message>
    <message>
        <source>Restoring %1 from %2</source>
        <translation>Hentar inn %1 frå %2</translation>
    </message>
    <message>
        <source>SQL-Restore: %1 makes only views and is restored after the tables</source>
        <translation>SQL-Restore: %1 lagar berre viewar og blir henta inn etter tabellane</translation>
    </message>
    <message>
        <source>The connection to the server was lost, the rest of the file was not restored: %1</source>
        <translation>Sambandet til tenaren vart borte, resten av fila er ikkje henta inn: %1</translation>
    </message>
    <message>
        <source>The table %1 was not restored: a statement on line %2 is %3 bytes, but the server accepts only %4 (max_allowed_packet). Set max_allowed_packet on the server to at least %3.</source>
        <translation>Tabellen %1 er ikkje henta inn: ein setning på linje %2 er %3 byte, men tenaren tek imot berre %4 (max_allowed_packet). Set max_allowed_packet på tenaren til minst %3.</translation>
    </message>
    <message>
        <source>The file was not restored: %1</source>
        <translation>Fila er ikkje henta inn: %1</translation>
    </message>
    <message>
        <source>The connection to the server is lost and cannot be opened again (%1); the rest of the files were not restored</source>
        <translation>Sambandet til tenaren er borte og kan ikkje opnast att (%1); resten av filene er ikkje henta inn</translation>
    </message>
    <message>
        <source>max_allowed_packet on the server was raised from %1 to %2 for this restore, and is set back afterwards</source>
        <translation>max_allowed_packet på tenaren er auka frå %1 til %2 for denne innhentinga, og blir sett attende etterpå</translation>
    </message>
    <message>
        <source>WARNING: max_allowed_packet cannot be raised: %1</source>
        <translation>ADVARSEL: max_allowed_packet kan ikkje aukast: %1</translation>
    </message>
    <message>
        <source>max_allowed_packet on the server was set back to %1</source>
        <translation>max_allowed_packet på tenaren er sett attende til %1</translation>
    </message>
    <message>
        <source>New session to the server: %1</source>
        <translation>Ny økt til tenaren: %1</translation>
    </message>
    <message>
        <source>Connected to the server again</source>
        <translation>Kopla til tenaren att</translation>
    </message>
    <message>
        <source>The server does not answer (%1), trying again</source>
        <translation>Tenaren svarar ikkje (%1), prøver att</translation>
    </message>
    <message>
        <source>Done: %1</source>
        <translation>Ferdig: %1</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Avbrote</translation>
    </message>
    <message>
        <source>WARNING: max_allowed_packet on the server could not be set back to %1: %2</source>
        <translation>ADVARSEL: max_allowed_packet på tenaren kunne ikkje setjast attende til %1: %2</translation>
    </message>
    <message>
        <source>SQL-Restore: %1 follows the tables</source>
        <translation>SQL-Restore: %1 blir henta inn etter tabellane</translation>
    </message>
    <message>
        <source>SQL-Restore: %1 needs an object that is not there yet; it runs again after the others</source>
        <translation>SQL-Restore: %1 treng eit objekt som ikkje finst enno; fila blir køyrd att etter dei andre</translation>
    </message>
    <message>
        <source>it does not begin with the header of this program&apos;s backup files (changed since it was listed?)</source>
        <translation>fila byrjar ikkje med hovudet til backup-filene til dette programmet (endra sidan ho vart lista?)</translation>
    </message>
    <message>
        <source>The server rolled back the file&apos;s transaction (%1): none of its rows since its last commit are kept, and the rest of the file was not replayed</source>
        <translation>Tenaren rulla attende transaksjonen til fila (%1): ingen av radene sidan siste commit er haldne, og resten av fila er ikkje henta inn</translation>
    </message>
    <message>
        <source>%1 documents restored, %2 unchanged, %3 newer in the database and kept, %4 files skipped, %5 errors</source>
        <translation>%1 dokument henta inn, %2 uendra, %3 nyare i databasen og haldne, %4 filer hoppa over, %5 feil</translation>
    </message>
    <message>
        <source>Choose the folder of the documents.</source>
        <translation>Mappa med dokument må velgast.</translation>
    </message>
    <message>
        <source>ERROR: Cannot read the list of documents</source>
        <translation>FEIL: Kan ikkje lese dokumentlista</translation>
    </message>
    <message>
        <source>You have no right to write documents (document).</source>
        <translation>Du har ikkje rett til å skrive dokument (document).</translation>
    </message>
    <message>
        <source>ERROR: No right to write to document, the documents were not restored</source>
        <translation>FEIL: Ingen skriverett til document, dokumenta er ikkje henta inn</translation>
    </message>
    <message>
        <source>Restoring documents from %1</source>
        <translation>Hentar inn dokument frå %1</translation>
    </message>
    <message>
        <source>Skipping %1: the name is not &lt;id&gt;_&lt;name&gt;</source>
        <translation>Hoppar over %1: namnet er ikkje &lt;id&gt;_&lt;namn&gt;</translation>
    </message>
    <message>
        <source>Skipping %1: document %2 does not exist or has no data</source>
        <translation>Hoppar over %1: dokument %2 finst ikkje eller har ingen data</translation>
    </message>
    <message>
        <source>Skipping %1: document %2 is now called %3</source>
        <translation>Hoppar over %1: dokument %2 heiter no %3</translation>
    </message>
    <message>
        <source>ERROR: %1: no row with id %2 in %3</source>
        <translation>FEIL: %1: ingen rad med id %2 i %3</translation>
    </message>
    <message>
        <source>Keeping document %1: the row was changed %2, after the file %3</source>
        <translation>Held på dokument %1: rada er endra %2, etter fila %3</translation>
    </message>
    <message>
        <source>Restoring %1 to %2 id %3</source>
        <translation>Hentar inn %1 til %2 id %3</translation>
    </message>
    <message>
        <source>Restoring the documents was stopped.</source>
        <translation>Innhenting av dokument avbroten.</translation>
    </message>
    <message>
        <source>Documents done: %1</source>
        <translation>Dokument ferdig: %1</translation>
    </message>
    <message>
        <source>The folder of backup files %1 does not exist.</source>
        <translation>Mappa med backup-filer %1 fins ikkje.</translation>
    </message>
    <message>
        <source>Cannot find the folder %1 or its subfolders. Making the folders failed, could there be a fault?</source>
        <translation>Finn ikkje mappa %1 eller undermapper. Det er ein feil i oppretting av mapper, kan det vere ein feil?</translation>
    </message>
    <message>
        <source>WARNING: max_allowed_packet cannot be read: %1</source>
        <translation>ADVARSEL: max_allowed_packet kan ikkje lesast: %1</translation>
    </message>
    <message>
        <source>Cannot open the file %1</source>
        <translation>Kan ikkje opne fila %1</translation>
    </message>
    <message>
        <source>Cannot read the file %1</source>
        <translation>Kan ikkje lese fila %1</translation>
    </message>
    <message>
        <source>ERROR: Unattended restore: %1</source>
        <translation>FEIL: Automatisk innhenting: %1</translation>
    </message>
    <message>
        <source>no connection to the company database</source>
        <translation>inga tilkopling til firmadatabasen</translation>
    </message>
    <message>
        <source>the server %1 refused the sign-in: %2</source>
        <translation>tenaren %1 avviste pålogginga: %2</translation>
    </message>
    <message>
        <source>the user %1 is not an active administrator of this database</source>
        <translation>brukaren %1 er ikkje ein aktiv administrator av denne databasen</translation>
    </message>
    <message>
        <source>Unattended restore of %1 files from %2 into %3 on %4</source>
        <translation>Automatisk innhenting av %1 filer frå %2 til %3 på %4</translation>
    </message>
    <message>
        <source>Unattended restore finished with errors: %1</source>
        <translation>Automatisk innhenting ferdig med feil: %1</translation>
    </message>
    <message>
        <source>Unattended restore done: %1</source>
        <translation>Automatisk innhenting ferdig: %1</translation>
    </message>
    <message>
        <source>The files are restored on %1 connections; the routines, views and events follow the tables on the first one</source>
        <translation>Filene blir henta inn over %1 samband; rutinane, viewane og hendingane kjem etter tabellane på det første</translation>
    </message>
    <message>
        <source>The last backup was stopped before %1; it is restored from its older file of %2</source>
        <translation>Den siste backupen vart stoppa før %1; fila blir henta inn frå den eldre fila frå %2</translation>
    </message>
    <message>
        <source>%1 is not part of the last backup; restored because of --all-files</source>
        <translation>%1 høyrer ikkje til den siste backupen; henta inn på grunn av --all-files</translation>
    </message>
    <message>
        <source>%1 is not part of the last backup (a table dropped since?): left out; --all-files restores it too</source>
        <translation>%1 høyrer ikkje til den siste backupen (ein tabell sletta sidan?): utelaten; --all-files hentar han inn òg</translation>
    </message>
    <message>
        <source>The database %1 does not exist on %2: a restore would make it</source>
        <translation>Databasen %1 finst ikkje på %2: ei innhenting ville laga han</translation>
    </message>
    <message>
        <source>A restore would replace tables of %1 on %2</source>
        <translation>Ei innhenting ville byte ut tabellar i %1 på %2</translation>
    </message>
    <message>
        <source>would replay %1 into %2 (%3)</source>
        <translation>ville henta inn %1 til %2 (%3)</translation>
    </message>
    <message>
        <source>would import the documents of %1 into %2</source>
        <translation>ville henta inn dokumenta i %1 til %2</translation>
    </message>
    <message>
        <source>Dry run: %1 files would be replayed into %2 on %3; nothing was changed</source>
        <translation>Prøvekøyring: %1 filer ville blitt henta inn til %2 på %3; ingenting er endra</translation>
    </message>
</context>
<context>
    <name>signin</name>
    <message>
        <source>iConnect: Preparing the connection to the SQL server</source>
        <translation>iConnect: Klargjer tilkopling til SQL-tenar</translation>
    </message>
    <message>
        <source>iConnect: ERROR: %1</source>
        <translation>iConnect: FEIL: %1</translation>
    </message>
    <message>
        <source>iConnect: Connected</source>
        <translation>iConnect: Tilkopla</translation>
    </message>
    <message>
        <source>iConnect: Disconnected</source>
        <translation>iConnect: Fråkopla</translation>
    </message>
    <message>
        <source>Connetion to validation server failed. Possible no network connection. Do you want to terminate the program?</source>
        <translation>Tilkoplinga til valideringstenaren feila. Kanskje er det inga nettverkstilkopling. Vil du avslutte programmet?</translation>
    </message>
    <message>
        <source>SQLUNIT: sign-in with remembered data, method %1</source>
        <translation>SQLUNIT: pålogging med lagra data, metode %1</translation>
    </message>
    <message>
        <source>SQLUNIT: sign-in with the account of the command line, %1@%2</source>
        <translation>SQLUNIT: pålogging med kontoen frå kommandolinja, %1@%2</translation>
    </message>
    <message>
        <source>PARAMETERSQL: Preparing to fetch the settings</source>
        <translation>PARAMETERSQL: Klargjør for henting av innstillinger</translation>
    </message>
    <message>
        <source>PARAMETERSQL: Error while opening the parameter table</source>
        <translation>PARAMETERSQL: Feil under åpning av parametertabellen</translation>
    </message>
    <message>
        <source>PARAMETERSQL: Fetching the settings</source>
        <translation>PARAMETERSQL: Henter innstillinger</translation>
    </message>
    <message>
        <source>Retrieving your settings ....</source>
        <translation>Hentar innstillingane dine ....</translation>
    </message>
    <message>
        <source>Your settings have been retrieved.</source>
        <translation>Innstillingane dine er henta.</translation>
    </message>
    <message>
        <source>PARAMETERSQL: the table is not open, no settings were fetched</source>
        <translation>PARAMETERSQL: tabellen er ikkje open, ingen innstillingar blei henta</translation>
    </message>
    <message>
        <source>Downloading all your settings ...</source>
        <translation>Lastar ned alle innstillingane dine ...</translation>
    </message>
    <message>
        <source>Downloading your settings ....</source>
        <translation>Lastar ned innstillingane dine ....</translation>
    </message>
    <message>
        <source>The settings have been downloaded.</source>
        <translation>Innstillingane er lasta ned.</translation>
    </message>
    <message>
        <source>All your settings have been downloaded</source>
        <translation>Alle instillingane dine er lasta ned</translation>
    </message>
    <message>
        <source>The settings have been uploaded.</source>
        <translation>Innstillingane er lasta opp.</translation>
    </message>
    <message>
        <source>Finished uploading your settings</source>
        <translation>Ferdig å laste opp innstillingane dine</translation>
    </message>
    <message>
        <source>Error uploading %1</source>
        <translation>Feil ved opplasting av %1</translation>
    </message>
    <message>
        <source>Error uploading settings.</source>
        <translation>Feil ved opplasting av innstillingane.</translation>
    </message>
    <message>
        <source>SQLUNIT: Opening the SQL window</source>
        <translation>SQLUNIT: Opnar SQL-vindauge</translation>
    </message>
    <message>
        <source>SQLUNIT: ERROR, CANNOT CONNECT TO THE DATABASE</source>
        <translation>SQLUNIT: FEIL, KAN IKKE KOBLE TIL DATABASE</translation>
    </message>
    <message>
        <source>SQLUNIT: Cannot find %1 on Pelkmar&apos;s server</source>
        <translation>SQLUNIT: Finn ikkje %1 på Pelkmars server</translation>
    </message>
    <message>
        <source>ERROR: error while fetching the user data</source>
        <translation>FEIL: feil i henting av brukerdata</translation>
    </message>
    <message>
        <source>SQLUNIT: closing the database</source>
        <translation>SQLUNIT: lukkar databasen</translation>
    </message>
    <message>
        <source>SQLUNIT: connecting to the database</source>
        <translation>SQLUNIT: kobler til database</translation>
    </message>
    <message>
        <source>SQLUNIT: Error while updating the user data</source>
        <translation>SQLUNIT: Feil i oppdatering av brukardata</translation>
    </message>
    <message>
        <source>SQLUNIT: Fetch user in the cloud: %1</source>
        <translation>SQLUNIT: Hent brukar i skyen: %1</translation>
    </message>
    <message>
        <source>SQLUNIT: Looking for the user in the cloud</source>
        <translation>SQLUNIT: Leitar etter brukar i skya</translation>
    </message>
    <message>
        <source>SQLUNIT: ERROR: %1</source>
        <translation>SQLUNIT: FEIL: %1</translation>
    </message>
    <message>
        <source>The parameter list of table rights is empty</source>
        <translation>Parameterlista for tilgang til tabellar er tom</translation>
    </message>
    <message>
        <source>%1 is already connected in another program or session</source>
        <translation>%1 er allerede tilkopla i eit anna program eller sesjon</translation>
    </message>
    <message>
        <source>iConnect: %1 signed in as %2, %3</source>
        <translation>iConnect: %1 pålogga som %2, %3</translation>
    </message>
    <message>
        <source>An error occurred while the user data was fetched</source>
        <translation>Det oppsto ein feil når brukardata skulle hentast</translation>
    </message>
    <message>
        <source>Opening query %1 (READ)</source>
        <translation>Opnar Query %1 (LES)</translation>
    </message>
    <message>
        <source>Opening query %1 (READ/WRITE)</source>
        <translation>Opnar Query %1 (LES/SKRIV)</translation>
    </message>
    <message>
        <source>Query on %1 is done</source>
        <translation>Query på %1 er utført</translation>
    </message>
</context>
<context>
    <name>verify</name>
    <message>
        <source>ERROR: Verify: no connection to the company database</source>
        <translation>FEIL: Kontroll: inga tilkopling til firmadatabasen</translation>
    </message>
    <message>
        <source>ERROR: Verify: the server %1 refused the sign-in: %2</source>
        <translation>FEIL: Kontroll: tenaren %1 avviste pålogginga: %2</translation>
    </message>
</context>
</TS>
