// The menu's icons by the names the core's menu table uses. The two names this icon set
// version lacks take their closest drawing.
import {
  Bell, Boxes, Building2, CalendarClock, CalendarDays, ChartColumn, ClipboardCheck, ClipboardList, HandCoins,
  History, House, Package, Percent, Receipt, Scale, Settings, ShieldCheck, ShoppingCart, SlidersHorizontal, Tags,
  TrendingUp, Truck, Undo2, UserRound, Users, Wallet, type LucideIcon,
} from 'lucide-preact';

export const iconos: Readonly<Record<string, LucideIcon>> = {
  house: House,
  'shopping-cart': ShoppingCart,
  receipt: Receipt,
  wallet: Wallet,
  'clipboard-check': ClipboardCheck,
  'user-round': UserRound,
  'hand-coins': HandCoins,
  'undo-2': Undo2,
  'clipboard-list': ClipboardList,
  boxes: Boxes,
  package: Package,
  'calendar-clock': CalendarClock,
  'sliders-horizontal': SlidersHorizontal,
  truck: Truck,
  'building-complex': Building2,
  tags: Tags,
  percent: Percent,
  'rotate-ccw-clock': History,
  'trending-up': TrendingUp,
  'shield-check': ShieldCheck,
  'chart-column': ChartColumn,
  'calendar-days': CalendarDays,
  scale: Scale,
  bell: Bell,
  users: Users,
  settings: Settings,
};
