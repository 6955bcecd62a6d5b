// The 7-day revenue bars. Recharts draws the chart; each bar's geometry comes from trendBars so
// that heights, slots and labels follow the dashboard's own rules rather than the library's
// scaling.

import { Bar, BarChart } from 'recharts';
import {
  BAR_BASELINE,
  CHART_HEIGHT,
  CHART_WIDTH,
  trendBars,
  type TrendBar,
  type TrendDay,
} from './dashboard-view';

interface BarShapeProps {
  index?: number;
}

function BarShape({ bar }: { bar: TrendBar }) {
  const centre = bar.x + bar.width / 2;
  const fill = bar.empty
    ? 'var(--line-strong)'
    : bar.isToday
      ? 'var(--dash-bar-today)'
      : 'var(--dash-bar)';
  return (
    <g className="dash-trend__bar" data-day={bar.dayLabel} data-height={bar.height}>
      <rect
        x={bar.x}
        y={bar.y}
        width={bar.width}
        height={BAR_BASELINE - bar.y}
        rx={4}
        fill={fill}
      />
      {bar.valueLabel ? (
        <text x={centre} y={bar.y - 5} textAnchor="middle" className="dash-trend__value">
          {bar.valueLabel}
        </text>
      ) : null}
      <text x={centre} y={CHART_HEIGHT - 6} textAnchor="middle" className="dash-trend__day">
        {bar.dayLabel}
      </text>
    </g>
  );
}

export function TrendChart({ days }: { days: readonly TrendDay[] }) {
  const bars = trendBars(days);
  const data = days.map((day) => ({ key: day.key, total: day.total }));
  return (
    <div className="dash-trend" role="img" aria-label="Daily revenue for the last 7 days">
      <BarChart
        width={CHART_WIDTH}
        height={CHART_HEIGHT}
        data={data}
        margin={{ top: 0, right: 0, bottom: 0, left: 0 }}
      >
        <Bar
          dataKey="total"
          isAnimationActive={false}
          shape={(props: BarShapeProps) => {
            const bar = bars[props.index ?? 0];
            return bar ? <BarShape bar={bar} /> : <g />;
          }}
        />
      </BarChart>
    </div>
  );
}
