// The German help texts: the full manual of the window.

#include "help_content/help_content.hpp"

namespace tarnwell::help_content {

const std::string_view COLUMN_HELP = R"(SPALTEN UND HERKUNFT

Tarnwell liest den lokalen Codex-Datenordner (standardmäßig „.codex“ im Benutzerordner oder den Ordner aus CODEX_HOME) ausschließlich lesend: den Titelindex „session_index.jsonl“ und die Sitzungsdateien im JSON-Lines-Format in „sessions“ (Live) und „archived_sessions“ (Archiv). Jede Tabellenzeile steht für eine Codex-Aufgabe. In diesen Ordner schreibt die App nie.

Nr.
Laufende Nummer der sichtbaren Zeile. Sie wird nach jedem Filtern und Sortieren neu ab 1 vergeben und ist keine dauerhafte Aufgaben-ID. Die eindeutige Aufgaben-ID steht im Detailbereich unter der Tabelle.

Aufgabe
Der neueste Titel, der im lokalen Codex-Titelindex gespeichert ist. Wird eine Aufgabe in Codex umbenannt, erscheint der neue Titel nach der nächsten Aktualisierung.

Größe
Summe aller lokalen JSONL-Sitzungsdateien der Aufgabe, live und archiviert zusammen. Die Größe gehört zur Codex-Aufgabe, nicht zum Projektordner: Sie sagt nichts darüber aus, wie groß Ihr Projekt ist.

Tokens gesamt
Der zuletzt protokollierte kumulierte Gesamtwert der Aufgabe, so wie Codex ihn in die Sitzungsdatei schreibt. Tokens sind keine Bytes: Eine große Sitzungsdatei bedeutet nicht automatisch viele Tokens, und viele Tokens nicht automatisch eine große Datei.

Eingabe, Cache, Ausgabe, Reasoning
Die kumulierten Zähler der Aufgabe: an das Modell übergebene Eingabe-Tokens, aus dem Prompt-Cache wiederverwendete Eingabe-Tokens, vom Modell erzeugte Ausgabe-Tokens und intern protokollierte Reasoning-Tokens. Cache-Tokens können je nach Codex-Protokoll Teil der Eingabe sein und dürfen nicht ungeprüft zu „Tokens gesamt“ addiert werden.

Letzter Kontext
Die Tokenzahl des zuletzt protokollierten Modellkontexts, also wie viel das Modell beim letzten Schritt tatsächlich im Blick hatte.

Kontext %
Letzter Kontext geteilt durch das protokollierte Kontextfenster des Modells. Vier Stufen: niedrig unter 50 %, erhöht von 50 % bis unter 75 %, hoch von 75 % bis unter 90 % und sehr hoch ab 90 %. Die Grenzen sind Entscheidungshilfen, keine technische Sperre.

Letzte Aktivität
Der jüngste Zeitstempel in den Sitzungsdateien der Aufgabe, angezeigt in der lokalen Zeitzone. Er zeigt, wann zuletzt etwas protokolliert wurde; er beweist nicht, dass die Aufgabe abgeschlossen ist.

Arbeitsordner
Bevorzugt der Ordner, in dem Codex zuletzt tatsächlich einen Befehl ausgeführt hat. Ein ausdrücklich genannter Projektordner unter E:\codex ersetzt einen Platzhalterordner, den die Codex-Desktop-App automatisch auf C: unter „Dokumente\Codex“ anlegt. Gibt es keines von beiden, gilt der beim Start der Aufgabe gespeicherte Ordner.

Ordnergröße / Dateien
Vollständige rekursive Größe und Dateianzahl des Arbeitsordners. Verknüpfungen und Junctions werden nicht verfolgt, damit kein Ordner doppelt oder außerhalb des Projekts gezählt wird. In der Summenzeile zählen exakt doppelte Pfade und Unterordner eines sichtbaren Hauptordners nur einmal. Ohne ermittelten oder messbaren Arbeitsordner steht hier „—“.

Status
Die zweite Spalte zeigt „Live“ oder „Archiv“, je nachdem, ob die Sitzungsdateien in „sessions“ oder im Codex-Archiv liegen. Die separaten Schaltflächen „Archivieren“ und „Entarchivieren“ ändern den Status über die offizielle Codex-Schnittstelle. Archivieren verkleinert weder Kontext noch Sitzungsdaten und setzt keine Tokenzähler zurück.)";

const std::string_view RELATION_HELP = R"(ZUSAMMENHÄNGE RICHTIG LESEN

• Große Sitzungsdatei, niedriger Kontextanteil: Die Aufgabe hat viel Verlauf gesammelt, das Modell arbeitet aktuell aber mit wenig Kontext. Die Größe allein ist kein Grund zu handeln.
• Viele Tokens gesamt, niedriger Kontextanteil: Die Aufgabe hat über ihre Lebensdauer viel verbraucht; älterer Inhalt ist möglicherweise bereits komprimiert. Die Gesamtzahl sinkt nie, auch nicht nach einer Komprimierung.
• Hoher Kontext ab 75 % und sehr hoher Kontext ab 90 % sind das wichtigste Signal für eine Komprimierung oder eine saubere Übergabe in eine neue Aufgabe. Ein großer Projektordner ist dieses Signal nicht.
• Großer Arbeitsordner, kleine Aufgabe: Das Projekt ist groß, die Codex-Aufgabe nicht. Das ist kein Grund, die Aufgabe zu wechseln.
• Mehrere Aufgaben können denselben Arbeitsordner nutzen. Jede behält ihre eigene Sitzungsgröße und ihre eigenen Tokenzähler; der gemeinsame Ordner erscheint in jeder dieser Zeilen.

FESTSTEHENDE SUMMENZEILE

• Die Summenzeile unter der Tabelle bleibt beim Blättern stehen und umfasst immer die aktuell sichtbaren, also gefilterten Zeilen. Ein Suchbegriff verändert damit auch die Summen; die Spalte „Aufgabe“ nennt die Zahl der sichtbaren Aufgaben.
• Größen und jede Tokenart werden getrennt summiert und nie zu einer neuen Gesamtzahl verrechnet.
• „Kontext %“ wird als Durchschnitt gezeigt, weil eine Summe von Prozentwerten in die Irre führen würde.
• Jede Aufgabe bleibt eine eigene Zeile, auch wenn mehrere Aufgaben denselben Arbeitsordner teilen.
• Exakt doppelte Arbeitsordner-Pfade und Unterordner eines sichtbaren Hauptordners werden nur bei den drei Arbeitsordner-Summen ausgelassen: Ordneranzahl, Ordnergröße und Dateianzahl. Nach dem Filtern nennt die Statuszeile, wie viele Dubletten und Unterordner dabei nicht doppelt summiert wurden.
• Die Statusspalte der Summenzeile zeigt die Anzahl der Live- und der Archiv-Aufgaben.)";

const std::string_view SHRINK_HELP = R"(EINE SEHR GROSSE AUFGABE SICHER VERKLEINERN

Bereits verbrauchte Tokens lassen sich nachträglich nicht entfernen: Sitzungsdateien und kumulierte Zähler einer Aufgabe bleiben, wie sie sind. Für den aktiven Kontext gibt es zwei Wege: die direkte Komprimierung derselben Aufgabe oder den kontrollierten Wechsel in eine neue, kleine Aufgabe. „Aufgabe verkleinern“ (Schaltfläche, Datei-Menü oder Hilfe-Menü) öffnet für genau eine markierte Aufgabe einen Assistenten mit beiden Wegen.

DIREKT KOMPRIMIEREN

• Markieren Sie genau eine Live-Aufgabe und wählen Sie „Kontext komprimieren“. Nach Ihrer Bestätigung bittet die App die lokale Codex-Schnittstelle, den Gesprächskontext dieser Aufgabe zusammenzufassen.
• Vorher prüft die App den Laufstatus, den Codex selbst meldet. Eine veraltete lokale Startmarkierung allein blockiert nicht mehr; eine Aufgabe, die Codex als aktiv meldet, wird dagegen weiterhin nicht komprimiert.
• Eine archivierte Aufgabe muss zuerst mit „Entarchivieren“ auf Live gesetzt werden.
• Fortschritt, ETA und Endzeit werden aus der Dauer früherer Komprimierungen geschätzt, weil Codex nur Start und Abschluss meldet.
• Nach dem Komprimierungsschritt wartet die App außerdem, bis der gesamte Codex-Durchlauf beendet ist, und liest danach genau diese Aufgabe neu ein. Eine vollständige Aktualisierung folgt nicht.
• Sitzungsdatei, Verlauf und kumulierte Zähler bleiben erhalten; kleiner wird nur der aktive Kontext.

KONTROLLIERT IN EINE NEUE AUFGABE WECHSELN

1. Wählen Sie einen guten Haltepunkt: Die laufende Antwort ist abgeschlossen und der Stand ist nachvollziehbar.
2. Markieren Sie genau eine Aufgabe und öffnen Sie „Aufgabe verkleinern“.
3. Wählen Sie „Übergabe vorbereiten“ (die Schaltfläche erscheint, wenn der Arbeitsordner existiert). Die App legt WIEDEREINSTIEG-CODEX.md im Arbeitsordner als strukturierten Entwurf nur an, wenn die Datei noch nicht existiert, öffnet sie und kopiert den Abschluss-Prompt in die Zwischenablage. Eine vorhandene Datei wird nie überschrieben.
4. Fügen Sie den Abschluss-Prompt in die alte Aufgabe ein. Codex vervollständigt dort die Wiedereinstiegsdatei.
5. Prüfen Sie die Datei: Beschreibt sie den realen Stand, und stimmen die Pfade genau?
6. Legen Sie in Codex eine neue Aufgabe mit demselben Arbeitsordner an und fügen Sie den Start-Prompt ein („Start-Prompt kopieren“ auf der Registerkarte „2. Neue Aufgabe starten“).
7. Archivieren Sie die alte Aufgabe erst, wenn der Start in der neuen Aufgabe funktioniert.

WIRKUNG

Die Komprimierung behält die Aufgabe und verdichtet ihren Kontext. Der Wechsel startet eine neue Aufgabe mit dem kleinsten geprüften Kontext. Archivieren und Entarchivieren ändern nach Bestätigung nur den Archivstatus. Codex-Aufgaben werden weder erstellt noch gelöscht.)";

const std::string_view OPERATION_HELP = R"(BEDIENUNG

• Zeigen Sie auf eine Spaltenüberschrift, erscheint die Beschreibung des Feldes. Ein Klick sortiert nach dieser Spalte, ein weiterer Klick kehrt die Reihenfolge um.
• Ziehen Sie eine Überschrift, um die Spalte zu verschieben; ziehen Sie ihren Rand, um die Breite zu ändern. Ein Rechtsklick auf die Überschriften öffnet das Spaltenmenü mit Sichtbarkeit, Umbruch und optimaler Verteilung. „Spalten“ öffnet dieselbe Auswahl als eigenes Fenster.
• „Breiten optimieren“ berücksichtigt nur eingeschaltete Spalten. Text bricht nur an vorhandenen Zwischenräumen um, Zahlen werden nie umgebrochen.
• Reihenfolge, Sichtbarkeit, Breiten und Umbruch der Spalten, die Trennlinie und die Sprache werden lokal im Programmordner gespeichert. „Spalten-Reset“ stellt den Ausgangszustand wieder her.
• Das Suchfeld filtert nach Titel und Arbeitsordner, ohne Rücksicht auf Groß- und Kleinschreibung.
• Strg+C kopiert die markierten Zeilen mit den sichtbaren Überschriften als tabulatorgetrennten Text.
• „Aktualisieren“ oder Strg+R misst alles neu. Ohne erzwungene Aktualisierung werden vollständige Ordnerwerte höchstens 15 Minuten wiederverwendet.
• Der Fortschrittsbalken zeigt die tatsächliche Phase des Einlesens mit Prozent, ETA und Endzeit. Bei einer Komprimierung schätzt der Balken nur, weil Codex nur Start und Abschluss meldet.
• Die Trennlinie über den Details lässt sich ziehen; ihre Position wird gespeichert.
• „Archivieren“, „Entarchivieren“ und „Kontext komprimieren“ arbeiten nach Bestätigung mit genau einer markierten Aufgabe und aktualisieren sie sofort.
• Solange eine Komprimierung, ein Archivieren oder ein Entarchivieren läuft, lässt sich das Fenster weder mit der Schließen-Schaltfläche noch mit Alt+F4 oder „Datei → Beenden“ schließen.
• Export: vollständige Daten in CSV, TXT, JSON, XML, ODS oder XLS schreiben.
• Exportiert werden immer alle Aufgaben des letzten Datenstands, auch wenn ein Suchfilter aktiv ist. Die Schaltfläche „Export“ bietet ein einzelnes Format oder „Alle Formate“ an und fragt nach dem Zielordner; die Dateinamen tragen Datum und Uhrzeit.
• „Tagesbericht“ schreibt alle sechs Formate in den Ordner „reports“ des Programmordners, darin ein Ordner je Jahr und Monat. Ein zweiter Bericht am selben Tag ersetzt den ersten.
• Nach jeder Aktualisierung liegen die aktuellen Daten außerdem als JSON und CSV im Ordner „data“ des Programmordners.
• „Produktwebseite“ öffnet die lokale Produktwebseite im Browser. Sie läuft nur auf diesem Rechner und zeigt denselben Datenstand wie die Tabelle.
• F1: diese ausführliche Hilfe öffnen.

DATEN UND DATENSCHUTZ

Alle Aufgabendaten werden lokal verarbeitet. Die tägliche Versionsprüfung überträgt ausschließlich eine zufällige UUID4 an die öffentliche Versionsdatei; Aufgaben, Pfade, Größen und Tokenwerte werden nicht gesendet. Die 90-Tage-Frist für eine neuere Version beginnt erst, nachdem diese erfolgreich erkannt wurde, nicht nach einer fehlgeschlagenen Anfrage. Die Komprimierung nutzt nach ausdrücklicher Bestätigung die normale Verbindung der installierten Codex-Anwendung zum Codex-Dienst. „Übergabe vorbereiten“ kann eine fehlende Übergabedatei im gewählten Arbeitsordner anlegen und überschreibt nie. Codex-Aufgaben werden weder erstellt noch gelöscht.)";

} // namespace tarnwell::help_content
