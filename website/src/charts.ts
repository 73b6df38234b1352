// The charts of the page, drawn with Chart.js (only the parts in use are bundled).

import {
  ArcElement,
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  DoughnutController,
  Legend,
  LinearScale,
  Tooltip,
  type ChartConfiguration,
} from "chart.js";
import { CONTEXT_LEVELS, contextLevel, humanBytes, humanNumber, levelName } from "./format";
import { t } from "./i18n";
import { distinctFolders } from "./summary";
import type { Language, TaskObject } from "./types";

Chart.register(ArcElement, BarController, BarElement, CategoryScale, DoughnutController, Legend, LinearScale, Tooltip);

const FONT = 'system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif';
Chart.defaults.font.family = FONT;
Chart.defaults.font.size = 12;
Chart.defaults.color = "#3d4a5c";
// Screenshots and the end-to-end test see the final state at once.
Chart.defaults.animation = false;

export const LEVEL_COLOURS = ["#2f9e6b", "#e0a526", "#e36b2c", "#c9303e"];
const PRIMARY = "#2d6cdf";
const SECONDARY = "#7c4dcc";
const FOLDER = "#138a8a";

function shorten(text: string, max = 34): string {
  const chars = [...text.replace(/\s+/g, " ").trim()];
  return chars.length <= max ? chars.join("") : chars.slice(0, max - 1).join("") + "…";
}

function folderLabel(path: string): string {
  const parts = path.split(/[\\/]+/).filter(Boolean);
  return shorten(parts.slice(-2).join("/") || path, 30);
}

// A step of 1, 2 or 5 times a power of ten, in the unit of the values (1024-based for bytes), so
// the axis reads 0, 500 KB, 1.000 KB … instead of odd decimal steps of bytes. Never below 1: bytes
// and counts have no fractions, and 0,5 B would read "0 B".
export function niceStep(max: number, bytes: boolean): number | undefined {
  if (!(max > 0)) return undefined;
  let unit = 1;
  if (bytes) while (max / unit >= 1024 && unit < 1024 ** 4) unit *= 1024;
  const raw = max / unit / 4;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw) ?? 10 * power;
  return Math.max(1, step * unit);
}

// The value axis of a bar chart. Without bars or with only zeros Chart.js would span 0 to 1 in
// tenths, every tick reading "0 B"; such an empty chart gets a plain axis of 0 to 1 KB (or 4).
export function valueAxis(values: number[], bytes: boolean): { max: number | undefined; stepSize: number | undefined } {
  const top = Math.max(0, ...values.filter((v) => Number.isFinite(v)));
  if (top > 0) return { max: undefined, stepSize: niceStep(top, bytes) };
  const max = bytes ? 1024 : 4;
  return { max, stepSize: niceStep(max, bytes) };
}

function barChart(labels: string[], values: number[], fullLabels: string[], colour: string, format: (v: number) => string): ChartConfiguration<"bar"> {
  const axis = valueAxis(values, format === humanBytes);
  return {
    type: "bar",
    data: { labels, datasets: [{ data: values, backgroundColor: colour, borderRadius: 3, maxBarThickness: 18 }] },
    options: {
      indexAxis: "y",
      responsive: true,
      maintainAspectRatio: false,
      plugins: {
        legend: { display: false },
        tooltip: {
          callbacks: {
            title: (items) => fullLabels[items[0]?.dataIndex ?? 0] ?? "",
            label: (item) => format(Number(item.raw)),
          },
        },
      },
      scales: {
        x: {
          beginAtZero: true,
          max: axis.max,
          ticks: { stepSize: axis.stepSize, callback: (v) => format(Number(v)) },
          grid: { color: "#e8edf3" },
        },
        y: { ticks: { autoSkip: false }, grid: { display: false } },
      },
    },
  };
}

function doughnut(labels: string[], values: number[], colours: string[], language: Language): ChartConfiguration<"doughnut"> {
  return {
    type: "doughnut",
    data: { labels, datasets: [{ data: values, backgroundColor: colours, borderWidth: 2, borderColor: "#ffffff" }] },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      cutout: "58%",
      plugins: {
        legend: { position: "bottom", labels: { boxWidth: 12, boxHeight: 12, padding: 12 } },
        tooltip: { callbacks: { label: (item) => `${item.label}: ${humanNumber(Number(item.raw))} ${t(language, "tasksAxis")}` } },
      },
    },
  };
}

export interface ChartCanvases {
  storage: HTMLCanvasElement;
  tokens: HTMLCanvasElement;
  levels: HTMLCanvasElement;
  status: HTMLCanvasElement;
  folders: HTMLCanvasElement;
}

const TOP = 10;

export function chartConfigs(tasks: TaskObject[], language: Language) {
  const byStorage = [...tasks].sort((a, b) => b.storage_bytes - a.storage_bytes).slice(0, TOP);
  const byTokens = [...tasks].sort((a, b) => b.total_tokens - a.total_tokens).slice(0, TOP);
  const levelCounts = CONTEXT_LEVELS.map((level) => tasks.filter((task) => contextLevel(task.context_percent) === level).length);
  const archived = tasks.filter((task) => task.archived).length;
  const folders = distinctFolders(tasks)
    .folders.filter((f) => f.bytes !== null)
    .sort((a, b) => (b.bytes ?? 0) - (a.bytes ?? 0))
    .slice(0, TOP);
  return {
    storage: barChart(
      byStorage.map((task) => shorten(task.title)),
      byStorage.map((task) => task.storage_bytes),
      byStorage.map((task) => task.title),
      PRIMARY,
      humanBytes,
    ),
    tokens: barChart(
      byTokens.map((task) => shorten(task.title)),
      byTokens.map((task) => task.total_tokens),
      byTokens.map((task) => task.title),
      SECONDARY,
      humanNumber,
    ),
    levels: doughnut(
      CONTEXT_LEVELS.map((level) => levelName(level, language)),
      levelCounts,
      LEVEL_COLOURS,
      language,
    ),
    status: doughnut([t(language, "live"), t(language, "archive")], [tasks.length - archived, archived], [PRIMARY, "#9aa7b8"], language),
    folders: barChart(
      folders.map((f) => folderLabel(f.path)),
      folders.map((f) => f.bytes ?? 0),
      folders.map((f) => f.path),
      FOLDER,
      humanBytes,
    ),
  };
}

// Keeps one chart per canvas and replaces its data on every update.
export class ChartBoard {
  private charts = new Map<keyof ChartCanvases, Chart>();

  constructor(private canvases: ChartCanvases) {}

  update(tasks: TaskObject[], language: Language): void {
    const configs = chartConfigs(tasks, language);
    for (const name of Object.keys(this.canvases) as (keyof ChartCanvases)[]) {
      this.charts.get(name)?.destroy();
      this.charts.set(name, new Chart(this.canvases[name], configs[name] as ChartConfiguration));
    }
  }
}
